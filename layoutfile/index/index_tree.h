// One real index's B-tree, edited entry by entry and written back as pages.
//
// Pages are read as they are needed (the path from the root to a leaf, its
// siblings). Store encodes every page that changed, laid out as
// index_page.h lays out one index page. A page that no longer fits
// is split as the engine splits: an entry added past the end of the last
// page of a level starts a page of its own, any other split halves the page.
// Node entries repeat the last leaf entry under their child at every level;
// a node's last child may be reached through its tail pointer (the engine's
// shape) or through an entry of its own, and both are kept as found; a node,
// the root too, left with its tail alone gives that child an entry. A page
// left empty leaves the tree and is given back.
//
// Most edits take one entry out of a leaf, or put one in, between its first
// and last entries. Such a leaf is not decoded: it is checked where it is
// stored (as decoding would check it) and the entry's bytes and bitmap bits
// are spliced there, or, when it is full, it is split there into two pages;
// a sibling's new pointer is set in place too. Nodes on the way down are
// read in place while they are unchanged. Every such edit writes exactly
// what decoding the page, editing its entries and encoding it would; where
// that cannot be shown cheaply (a page's first or last entry, a prefix
// found that Store would not keep, a parent key that must follow, a root
// leaf), pages are decoded into whole entries and edited the long way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layoutfile/index/entry_bytes.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/table/page_edits.h"

namespace layoutfile {

class IndexTree {
 public:
  // `where` names the index, its table and file for messages; new pages
  // must be ones the index's usage map (at `usage_map`) can list.
  IndexTree(PageEdits& edits, uint32_t owner_tdef, uint32_t root, uint32_t usage_map,
            std::string where);
  ~IndexTree();
  IndexTree(const IndexTree&) = delete;
  IndexTree& operator=(const IndexTree&) = delete;

  // Removes the leaf entry; throws kDataChanged when the index has none.
  void Remove(const EntryBytes& entry);
  // Inserts the leaf entry at its sorted place.
  void Insert(const EntryBytes& entry);
  // Takes out `before` and puts `after` in its sorted place; in one step
  // when both belong to the same leaf, so that the leaf is not dropped.
  void Replace(const EntryBytes& before, const EntryBytes& after);
  // The leaf entry that is `key` followed by a row pointer, if any (the
  // first such entry).
  std::optional<EntryBytes> FindKey(const EntryBytes& key);
  // Visits every leaf entry in order.
  void ForEachEntry(const std::function<void(const EntryBytes&)>& visit);

  // Encodes every changed page into the edits.
  void Store();

  uint32_t root() const { return root_; }
  // Pages the tree took for new pages, and pages it no longer uses; the
  // index's usage map lists them, or no longer does, as they go.
  const std::vector<uint32_t>& added_pages() const { return added_; }
  const std::vector<uint32_t>& dropped_pages() const { return dropped_; }

 private:
  // A page decoded into whole entries, edited there and encoded by Store.
  struct Node {
    uint32_t number = 0;
    // As found, its type, siblings and (nodes) tail kept up to date by the
    // edits; Store sets the rest as it writes the page.
    IndexPageHeader header;
    std::vector<EntryBytes> entries;  // leaf entries; on nodes, the child's last leaf entry
    std::vector<uint32_t> children;   // nodes: one per entry
    bool prefix_kept = false;         // header.prefix is the one found, kept while it still holds
    bool open = false;  // last page of its level with no shared prefix, as the engine leaves it
    bool dirty = false;
    bool dropped = false;
    uint32_t stored_end = 0;  // where the entries found on the page ended

    bool leaf() const { return header.type == page_type::kIndexLeaf; }
    std::optional<uint32_t> kept_prefix() const {
      return prefix_kept ? std::optional<uint32_t>(header.prefix) : std::nullopt;
    }
  };
  // The pages from the root down to a leaf, and the child slot taken at
  // each node (kTailSlot: through the tail pointer).
  struct Path {
    std::vector<Node*> nodes;
    std::vector<size_t> slots;
  };
  // The same, read for an in-place edit: each node on it is a loaded one
  // (nodes[k]) or else read where it is stored (pages[k]); it stops above
  // a stored leaf.
  struct StoredPath {
    std::vector<Node*> nodes;
    std::vector<const StoredIndexPage*> pages;
    std::vector<size_t> slots;
  };
  static constexpr size_t kTailSlot = static_cast<size_t>(-1);
  static constexpr uint32_t kMaxDepth = 16;  // real trees have three or four levels

  // ---- The long way: pages decoded into Nodes (index_tree.cpp).
  Node& Load(uint32_t number);
  // A page for the tree, listed in its usage map.
  uint32_t TakePage();
  Node& NewNode(bool leaf);
  // The child of node `n` that `entry` belongs under, and the slot taken.
  uint32_t ChildFor(Node& n, const EntryBytes& entry, size_t& slot);
  Path Descend(const EntryBytes& entry);
  // The last leaf entry under `node` (a node's tail child is looked at
  // without loading it where it is a leaf).
  EntryBytes LastEntry(Node& node, int depth = 0);
  // The last leaf entry under a node's tail child.
  EntryBytes TailLastEntry(uint32_t tail, int depth);
  // The first or last entry of leaf page `number` as Load would decode it;
  // nullopt for a leaf without entries. A page the tree has not loaded is
  // read for those bytes alone: a neighbour is only compared with, and
  // decoding all its entries would cost more than the edit itself.
  std::optional<EntryBytes> EdgeEntry(uint32_t number, bool last);
  // Whether `entry` sorts after the last entry of leaf `prev` and before the
  // first of leaf `next` (0: no such leaf).
  bool SortsBetween(uint32_t prev, uint32_t next, const EntryBytes& entry);
  size_t StoredSize(const Node& node) const;
  bool Fits(const Node& node) const;
  Node& Split(Node& node, bool at_end);
  void Unlink(Node& node, Node& parent, size_t slot);
  void Settle(Path& path, bool at_end);
  // Puts `entry` at its sorted place in the path's leaf (refusing one that is
  // already there), then settles the path.
  void PutInLeaf(Path& path, const EntryBytes& entry);
  [[noreturn]] void Refuse(const std::string& why) const;

  // ---- In place, on stored pages (index_tree_in_place.cpp).
  // As Descend, but nodes the tree has not loaded are read in place, and it
  // stops above such a leaf and returns its page; 0 when the path ends in a
  // loaded page.
  uint32_t DescendInPlace(const EntryBytes& entry, StoredPath& path);
  // Node page `number` read in place, once per tree (nodes change only when
  // stored); null when ReadStoredPage does not take it.
  const StoredIndexPage* StoredNode(uint32_t number);
  // Reads index page `number` where it is stored; false when the tree holds
  // it, or when Load would refuse it or decode it otherwise than the reading.
  bool ReadStoredPage(uint32_t number, StoredIndexPage& page, bool leaf);
  // Whether Settle, after an edit of the path's stored leaf that keeps its
  // first and last entries, would change nothing above it.
  bool SettledAbove(StoredPath& path, const StoredIndexPage& leaf);
  // Takes entry `drop` out of the stored leaf and/or puts `add` in, in
  // place; false, with nothing changed, when that would not leave the
  // leaf's first and last entries and prefix as they are, or not fit.
  bool SpliceLeaf(StoredPath& path, StoredIndexPage& leaf, std::optional<size_t> drop,
                  const EntryBytes* add);
  // Puts `add` before entry `at` of a full stored leaf by splitting it as
  // Split would, writing both halves in place; the parent and above are
  // settled as usual. False, with nothing changed, when Split would refuse.
  bool SplitInPlace(StoredPath& path, StoredIndexPage& leaf, const EntryBytes& add, size_t at);
  // Sets the prev (or next) pointer of a sibling page: in place on a stored
  // leaf, else on its loaded node.
  void Relink(uint32_t number, bool prev, uint32_t to);
  // Replace by splices; false, with nothing changed, when the first step
  // cannot be one.
  bool ReplaceInPlace(const EntryBytes& before, const EntryBytes& after);

  PageEdits& edits_;
  const FormatConstants& f_;
  uint32_t owner_;
  uint32_t root_;
  uint32_t usage_map_;
  std::string where_;
  std::map<uint32_t, std::unique_ptr<Node>> nodes_;
  std::vector<uint32_t> added_;
  std::vector<uint32_t> dropped_;
  // Leaves changed in place, as they were before: one that later leaves the
  // tree is given back as found, as a decoded one would be.
  std::map<uint32_t, std::vector<uint8_t>> spliced_;
  // Halves of a split written in place, and whether each is open: loaded
  // later, they take the shape Split gives its halves (no prefix found).
  std::map<uint32_t, bool> reshaped_;
  // Pages read in place, reused from edit to edit.
  std::unique_ptr<StoredIndexPage> leaf_;
  std::unique_ptr<StoredIndexPage> neighbour_;
  std::map<uint32_t, std::unique_ptr<StoredIndexPage>> stored_nodes_;
};

}  // namespace layoutfile
