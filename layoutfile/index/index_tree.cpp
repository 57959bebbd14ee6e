/*
 * Edits a page-based B-tree through decoded copies of its pages, which sit in nodes_ until Store
 * encodes the changed ones into edits_. An edit descends from the root to one leaf, alters that
 * leaf's sorted entries, and then Settle climbs the same path to split, drop or re-key what the
 * change affects. Page allocation, usage map bits and in-place edits reach edits_ at once, while
 * changes to decoded nodes wait for Store, so Store has to follow the last edit. A split at the
 * top moves the root, so root() must be read again after editing.
 */
#include "layoutfile/index/index_tree.h"

#include <algorithm>
#include <set>

#include "layoutfile/error.h"
#include "layoutfile/index/entry_key.h"

namespace layoutfile {

// Reads no page yet. The edits are held by reference and must outlive the tree.
IndexTree::IndexTree(PageEdits& edits, uint32_t owner_tdef, uint32_t root, uint32_t usage_map,
                     std::string where)
    : edits_(edits), f_(edits.format()), owner_(owner_tdef), root_(root), usage_map_(usage_map),
      where_(std::move(where)) {}

// Does not store: decoded changes that never went through Store are discarded here.
IndexTree::~IndexTree() = default;

void IndexTree::Refuse(const std::string& why) const {
  throw Error(ErrorCode::kIndexUnsupported, "Cannot keep the index " + where_ + " consistent: " +
                                                why + ".");
}

// Decodes a page on first use and returns the same node afterwards. Nodes are held by pointer, so
// references already handed out stay valid while further pages load. A dropped node stays in the
// map so that a damaged tree leading back to its page is noticed here.
IndexTree::Node& IndexTree::Load(uint32_t number) {
  auto found = nodes_.find(number);
  if (found != nodes_.end()) {
    if (found->second->dropped) {
      edits_.pager().Corrupt("the index " + where_ + " reaches page " + std::to_string(number) +
                             " twice");
    }
    return *found->second;
  }
  const Page& page = edits_.Get(number);
  const Pager& pager = edits_.pager();
  auto corrupt = [&](const std::string& what) {
    pager.Corrupt("index page " + std::to_string(number) + " of " + where_ + " " + what);
  };
  const uint8_t type = page.bytes[0];
  if (type != page_type::kIndexNode && type != page_type::kIndexLeaf) {
    corrupt("has page type " + std::to_string(type));
  }
  const IndexPageHeader header = ReadIndexPageHeader(page.view(), f_);
  auto node = std::make_unique<Node>();
  Node& n = *node;
  n.number = number;
  n.header = header;
  if (n.leaf()) n.header.tail = 0;
  n.prefix_kept = true;
  n.open = header.next == 0 && header.prefix == 0;
  DecodedIndexEntries decoded = DecodeIndexEntries(page.bytes, f_, n.leaf(), header.prefix);
  if (decoded.problem) corrupt(decoded.problem);
  n.entries = std::move(decoded.entries);
  n.children = std::move(decoded.children);
  n.stored_end = decoded.end;
  // SplitInPlace has already written this page with a prefix of its own choosing. Keeping that as
  // a found prefix would tie Store to it, whereas a half made by Split has its prefix measured
  // afresh.
  if (auto split = reshaped_.find(number); split != reshaped_.end()) {
    n.prefix_kept = false;  // as Split leaves its halves
    n.open = split->second;
  }
  return *nodes_.emplace(number, std::move(node)).first->second;
}

uint32_t IndexTree::TakePage() {
  // A page the map reaches as it is comes first; only when there is none
  // does the map grow (into a reference map, or by a bitmap page).
  std::optional<uint32_t> taken =
      edits_.Take([&](uint32_t page) { return edits_.MapReaches(usage_map_, page); });
  if (!taken) taken = edits_.Take([&](uint32_t page) { return edits_.MapCanList(usage_map_, page); });
  if (!taken || !edits_.SetMapBit(usage_map_, *taken, true)) {
    Refuse("its usage map has no room to list one more page");
  }
  const uint32_t number = *taken;
  // A page dropped and taken again within one write cancels out: if 40 was dropped and is now
  // reused, it ends up in neither list. Unlink does the reverse for added pages.
  auto again = std::find(dropped_.begin(), dropped_.end(), number);
  if (again != dropped_.end()) {
    dropped_.erase(again);  // dropped earlier in this write; still listed
  } else {
    added_.push_back(number);
  }
  // A page dropped earlier in this write holds nothing the tree reads now.
  nodes_.erase(number);
  // StoredNode remembers by page number, including a null for a page it could not read in place,
  // so a reused number must be forgotten or the new page would get the old page's answer.
  stored_nodes_.erase(number);
  reshaped_.erase(number);
  return number;
}

IndexTree::Node& IndexTree::NewNode(bool leaf) {
  const uint32_t number = TakePage();
  auto node = std::make_unique<Node>();
  node->number = number;
  node->header.type = leaf ? page_type::kIndexLeaf : page_type::kIndexNode;
  node->dirty = true;
  node->stored_end = f_.idx_entries_start;
  Node& n = *node;
  nodes_[number] = std::move(node);
  return n;
}

// With entries [10, 20] and a tail, 15 and 20 both go to slot 1, while 25 goes to the tail.
// Without a tail, 25 goes to slot 1 as well, and Settle then raises that child's key.
uint32_t IndexTree::ChildFor(Node& n, const EntryBytes& entry, size_t& slot) {
  // The first child whose last entry does not sort before `entry`.
  auto it = std::lower_bound(n.entries.begin(), n.entries.end(), entry);
  if (it != n.entries.end()) {
    slot = static_cast<size_t>(it - n.entries.begin());
    return n.children[slot];
  }
  if (n.header.tail != 0) {
    slot = kTailSlot;
    return n.header.tail;
  }
  if (!n.entries.empty()) {
    slot = n.entries.size() - 1;  // past the last key: the last child takes it
    return n.children.back();
  }
  edits_.pager().Corrupt("index node " + std::to_string(n.number) + " of " + where_ +
                         " has no children");
}

// slots ends up one shorter than nodes: slots[k] is the way taken from nodes[k] to nodes[k + 1].
// The depth limit also ends a descent through child pointers that form a loop.
IndexTree::Path IndexTree::Descend(const EntryBytes& entry) {
  Path path;
  Node* n = &Load(root_);
  for (uint32_t depth = 0;; ++depth) {
    path.nodes.push_back(n);
    if (n->leaf()) return path;
    if (depth == kMaxDepth) edits_.pager().Corrupt("the index " + where_ + " is too deep");
    size_t slot = 0;
    const uint32_t child = ChildFor(*n, entry, slot);
    path.slots.push_back(slot);
    n = &Load(child);
  }
}

// Both comparisons are strict, so an entry equal to a neighbour's edge does not fit between them.
// A neighbour without entries sets no bound.
bool IndexTree::SortsBetween(uint32_t prev, uint32_t next, const EntryBytes& entry) {
  if (prev != 0) {
    const std::optional<EntryBytes> p = EdgeEntry(prev, true);
    if (p && !(*p < entry)) return false;
  }
  if (next != 0) {
    const std::optional<EntryBytes> n = EdgeEntry(next, false);
    if (n && !(entry < *n)) return false;
  }
  return true;
}

// An empty result is an answer, not a failure: the leaf was read and holds no entries. Only when
// the short reading declines the page is it decoded in full.
std::optional<EntryBytes> IndexTree::EdgeEntry(uint32_t number, bool last) {
  auto loaded = nodes_.find(number);
  if (loaded == nodes_.end()) {
    std::optional<EntryBytes> entry;
    if (ReadLeafEdgeEntry(edits_.Get(number), f_, last, entry)) return entry;
    // Anything else is decoded whole, which also says what is wrong.
    loaded = nodes_.find(Load(number).number);
  }
  const Node& n = loaded->second->dropped ? Load(number) : *loaded->second;  // Load refuses it
  if (n.entries.empty()) return std::nullopt;
  return last ? n.entries.back() : n.entries.front();
}

// The tail child sorts after all the children that have entries, so it decides when there is one.
// Otherwise the last key is trusted to match its child, which holds in Settle because lower levels
// are brought up to date first. Depth counts the tails followed, so a loop of tails ends in an
// error.
EntryBytes IndexTree::LastEntry(Node& node, int depth) {
  if (depth > static_cast<int>(kMaxDepth)) {
    edits_.pager().Corrupt("the index " + where_ + " is too deep");
  }
  if (!node.leaf() && node.header.tail != 0) return TailLastEntry(node.header.tail, depth);
  if (node.entries.empty()) {
    edits_.pager().Corrupt("index page " + std::to_string(node.number) + " of " + where_ +
                           " is empty");
  }
  return node.entries.back();
}

EntryBytes IndexTree::TailLastEntry(uint32_t tail, int depth) {
  if (nodes_.find(tail) == nodes_.end() && edits_.Get(tail).bytes[0] == page_type::kIndexLeaf) {
    // An empty leaf gives no entry here and falls through to LastEntry, which reports it as
    // damage.
    if (auto e = EdgeEntry(tail, true)) return *e;
  }
  return LastEntry(Load(tail), depth + 1);
}

size_t IndexTree::StoredSize(const Node& node) const {
  return MeasureEntries(node.entries, node.children, !node.leaf(), 0, node.entries.size(),
                        node.kept_prefix(), node.open)
      .bytes;
}

// Measures with the same arguments as Store, so a node that fits here and is not changed again
// will not be refused there.
bool IndexTree::Fits(const Node& node) const {
  return StoredSize(node) <= f_.page_size - f_.idx_entries_start;
}

// Keeps the left part in `n` and moves the rest to a new right sibling, which it returns; the
// caller must still enter that page in the parent. For a leaf of five entries and a cut at 2, the
// left keeps 0 and 1 and the right gets 2 to 4. In a node with a tail, child 2 becomes the left's
// tail, and the right gets 3, 4 and the old tail.
IndexTree::Node& IndexTree::Split(Node& n, bool at_end) {
  const size_t count = n.entries.size();
  const bool tail_node = !n.leaf() && n.header.tail != 0;
  const size_t room = f_.page_size - f_.idx_entries_start;
  // Left keeps entries [0, m); a tail node's entry m becomes its tail.
  auto fits = [&](size_t m) {
    // Both halves need at least one entry. With a tail, entry m belongs to neither half's entries,
    // so one more is required.
    if (m == 0 || m + (tail_node ? 1 : 0) >= count) return false;
    const size_t right_begin = tail_node ? m + 1 : m;
    const bool node = !n.leaf();
    return MeasureEntries(n.entries, n.children, node, 0, m, std::nullopt, false).bytes <= room &&
           MeasureEntries(n.entries, n.children, node, right_begin, count, std::nullopt, n.open)
                   .bytes <= room;
  };
  // The cut that leaves a single entry on the right: 4 of 5 in a leaf. With a tail it is 3 of 5,
  // since entry 3 turns into the left's tail and entry 4 stays beside the old one.
  const size_t append_at = count - (tail_node ? 2 : 1);
  const std::optional<size_t> m = at_end && count >= (tail_node ? 3u : 2u) && fits(append_at)
                                      ? append_at
                                      : HalvingCut(count, fits);
  // Refused before NewNode, so a split that cannot work has taken no page and changed no node.
  if (!m) Refuse("index page " + std::to_string(n.number) + " cannot be split so that both halves fit");

  Node& r = NewNode(n.leaf());
  const size_t right_begin = tail_node ? *m + 1 : *m;
  r.entries.assign(n.entries.begin() + static_cast<long>(right_begin), n.entries.end());
  if (!n.leaf()) {
    r.children.assign(n.children.begin() + static_cast<long>(right_begin), n.children.end());
    r.header.tail = n.header.tail;
    // Must come after the right half took over the old tail and before children is cut down, since
    // child m is about to disappear from the list. Its key is not lost: the parent gets it through
    // LastEntry.
    n.header.tail = tail_node ? n.children[*m] : 0;
  }
  n.entries.resize(*m);
  if (!n.leaf()) n.children.resize(*m);
  r.open = n.open;
  n.open = false;
  n.prefix_kept = false;
  r.header.prev = n.number;
  r.header.next = n.header.next;
  // The old right neighbour is reached through n.header.next, so it has to be relinked before that
  // field is pointed at the new page.
  if (n.header.next != 0) Relink(n.header.next, true, r.number);
  n.header.next = r.number;
  n.dirty = true;
  return r;
}

// Takes an empty page out of its sibling chain, its parent and the usage map, then gives it back.
// The parent may become empty in turn; Settle deals with that one level up.
void IndexTree::Unlink(Node& n, Node& parent, size_t slot) {
  if (n.header.prev != 0) Relink(n.header.prev, false, n.header.next);
  if (n.header.next != 0) Relink(n.header.next, true, n.header.prev);
  if (slot == kTailSlot) {
    // The last child with an entry takes over as the tail.
    if (parent.entries.empty()) {
      parent.header.tail = 0;
    } else {
      // With entries for A and B and tail T, dropping T leaves an entry for A and B as the tail.
      parent.header.tail = parent.children.back();
      parent.entries.pop_back();
      parent.children.pop_back();
    }
  } else {
    parent.entries.erase(parent.entries.begin() + static_cast<long>(slot));
    parent.children.erase(parent.children.begin() + static_cast<long>(slot));
  }
  parent.dirty = true;
  n.dropped = true;
  n.dirty = false;
  auto fresh = std::find(added_.begin(), added_.end(), n.number);
  if (fresh != added_.end()) {
    added_.erase(fresh);
  } else {
    dropped_.push_back(n.number);
  }
  reshaped_.erase(n.number);
  auto spliced = spliced_.find(n.number);
  if (spliced != spliced_.end()) {
    // Bytes must be restored before the page is given back below.
    edits_.Edit(n.number).bytes = std::move(spliced->second);
    spliced_.erase(spliced);
  }
  edits_.SetMapBit(usage_map_, n.number, false);
  edits_.Give(n.number);
}

// From the changed leaf up to the root: split what no longer fits, drop
// what is empty, and bring every parent entry in line with its child.
void IndexTree::Settle(Path& path, bool at_end) {
  for (size_t k = path.nodes.size(); k-- > 0;) {
    Node& n = *path.nodes[k];
    // The root is exempt, so the tree keeps at least one page even when its last entry goes.
    if (k > 0 && n.entries.empty() && (n.leaf() || n.header.tail == 0)) {
      Unlink(n, *path.nodes[k - 1], path.slots[k - 1]);
      at_end = false;
      // Unlink has already removed the parent's entry, so there is no key left to correct at this
      // level. If the parent's last entry changed, the next round passes that on.
      continue;
    }
    if (!n.leaf() && n.entries.empty() && n.header.tail != 0) {
      // A node left with its tail only, the root too, gives that child an
      // entry: the engine never reaches a node's only child through the tail.
      n.entries.push_back(LastEntry(Load(n.header.tail)));
      n.children.push_back(n.header.tail);
      n.header.tail = 0;
      n.dirty = true;
    }
    Node* right = n.dirty && !Fits(n) ? &Split(n, at_end) : nullptr;
    if (k == 0) {
      if (right) {
        Node& root = NewNode(false);
        // The new root copies the shape of the level below: nodes that reach each child through an
        // entry get a root that does so too. For leaves, or nodes with tails, the right half
        // becomes the root's tail.
        const bool one_entry_per_child = !n.leaf() && n.header.tail == 0 && right->header.tail == 0;
        // The old root keeps its page as the left child. If root leaf 7 splits off 9 and the new
        // root is 12, then 12 holds one entry leading to 7 and has 9 as its tail.
        root.entries.push_back(LastEntry(n));
        root.children.push_back(n.number);
        if (one_entry_per_child) {
          root.entries.push_back(LastEntry(*right));
          root.children.push_back(right->number);
        } else {
          root.header.tail = right->number;
        }
        root.open = true;
        root_ = root.number;
      } else if (!n.leaf() && n.entries.empty() && n.header.tail == 0) {
        // A node without children cannot be descended, so the root page becomes an empty leaf
        // under the same number, ready for the next Insert.
        n.header.type = page_type::kIndexLeaf;  // every entry is gone
        n.dirty = true;
      }
      return;
    }
    Node& parent = *path.nodes[k - 1];
    const size_t slot = path.slots[k - 1];
    const bool via_tail = slot == kTailSlot;
    const bool last_child =
        via_tail || (parent.header.tail == 0 && slot + 1 == parent.children.size());
    if (right) {
      if (via_tail) {
        parent.entries.push_back(LastEntry(n));
        parent.children.push_back(n.number);
        parent.header.tail = right->number;
      } else {
        // The left half goes in ahead of the old entry, which then becomes the right half's. If
        // child 20 at slot 1 splits off 31, children [10, 20, 30] pass through [10, 20, 20, 30] to
        // [10, 20, 31, 30].
        parent.entries.insert(parent.entries.begin() + static_cast<long>(slot), LastEntry(n));
        parent.children.insert(parent.children.begin() + static_cast<long>(slot), n.number);
        parent.children[slot + 1] = right->number;
        parent.entries[slot + 1] = LastEntry(*right);
      }
      parent.dirty = true;
    } else if (!via_tail) {
      const EntryBytes& last = LastEntry(n);
      // Compared first so that a parent whose key still holds is not marked dirty and encoded
      // again. A child behind the tail has no key here, but the climb goes on because a key higher
      // up may repeat its last entry.
      if (parent.entries[slot] != last) {
        parent.entries[slot] = last;
        parent.dirty = true;
      }
    }
    // The append cut applies higher up only while the path stays on the right edge of each level.
    at_end = at_end && last_child && parent.header.next == 0;
  }
}

void IndexTree::Remove(const EntryBytes& entry) {
  Path path = Descend(entry);
  Node& leaf = *path.nodes.back();
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry);
  if (it == leaf.entries.end() || *it != entry) {
    throw Error(ErrorCode::kDataChanged, "The index " + where_ +
                                             " has no entry for a row being updated: the file "
                                             "changed or its index is damaged.");
  }
  leaf.entries.erase(it);
  leaf.dirty = true;
  // Even a removal can overflow a node above, when a changed parent key takes more room; false has
  // such a node halved.
  Settle(path, false);
}

void IndexTree::Insert(const EntryBytes& entry) {
  Path path = Descend(entry);
  PutInLeaf(path, entry);
}

void IndexTree::PutInLeaf(Path& path, const EntryBytes& entry) {
  Node& leaf = *path.nodes.back();
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry);
  if (it != leaf.entries.end() && *it == entry) {
    throw Error(ErrorCode::kDataChanged, "The index " + where_ +
                                             " already holds the entry of a row being updated: "
                                             "the file changed or its index is damaged.");
  }
  // Decided before the insertion, which invalidates `it` and moves the end.
  const bool at_end = it == leaf.entries.end() && leaf.header.next == 0;
  leaf.entries.insert(it, entry);
  leaf.dirty = true;
  Settle(path, at_end);
}

void IndexTree::Replace(const EntryBytes& before, const EntryBytes& after) {
  // A false result means nothing was changed, so the decoded edit can start from the beginning.
  if (before != after && ReplaceInPlace(before, after)) return;
  Path from = Descend(before);
  Node& leaf = *from.nodes.back();
  // The leaf keeps the entry while it still sorts between the leaves on
  // either side; only the parent keys above may have to follow.
  const bool stays = SortsBetween(leaf.header.prev, leaf.header.next, after);
  if (!stays) {
    Remove(before);
    // Descends again rather than reusing the path, since Remove may have dropped pages or altered
    // keys along it.
    Insert(after);
    return;
  }
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), before);
  if (it == leaf.entries.end() || *it != before) {
    Remove(before);  // throws: no such entry
    return;
  }
  // The leaf may be empty for a moment here. Settle runs only after PutInLeaf has filled it again,
  // so the page is not unlinked.
  leaf.entries.erase(it);
  PutInLeaf(from, after);
}

// The key carries no row pointer, so the search looks for the first entry not sorting before it;
// that entry alone decides. The length test keeps out longer keys that merely begin with the same
// bytes.
std::optional<EntryBytes> IndexTree::FindKey(const EntryBytes& key) {
  auto matches = [&](const EntryBytes& e) {
    return e.size() == key.size() + kRowPointerSize &&
           std::equal(key.begin(), key.end(), e.begin());
  };
  Path path = Descend(key);
  Node& leaf = *path.nodes.back();
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), key);
  if (it != leaf.entries.end()) {
    if (matches(*it)) return *it;
    return std::nullopt;
  }
  // Reached when all entries of the leaf sort before the key. The first following leaf that has
  // entries settles the matter; empty ones are passed over, within a fixed number of hops.
  for (uint32_t next = leaf.header.next, hops = 0; next != 0 && hops < kMaxDepth; ++hops) {
    Node& after = Load(next);
    if (!after.entries.empty()) {
      if (matches(after.entries.front())) return after.entries.front();
      return std::nullopt;
    }
    next = after.header.next;
  }
  return std::nullopt;
}

// Goes down the left edge, then along the next pointers of the leaves. The callback is handed
// references into a node being walked, so it must not edit this tree. The leaves stay loaded, and
// later edits to them are made on the decoded nodes.
void IndexTree::ForEachEntry(const std::function<void(const EntryBytes&)>& visit) {
  Node* n = &Load(root_);
  for (uint32_t depth = 0; !n->leaf(); ++depth) {
    if (depth == kMaxDepth) edits_.pager().Corrupt("the index " + where_ + " is too deep");
    n = &Load(n->entries.empty() ? n->header.tail : n->children.front());
  }
  std::set<uint32_t> seen;
  while (true) {
    if (!seen.insert(n->number).second) {
      edits_.pager().Corrupt("the leaf chain of the index " + where_ + " loops");
    }
    for (const EntryBytes& e : n->entries) visit(e);
    if (n->header.next == 0) break;
    n = &Load(n->header.next);
  }
}

// May be called again after further edits: each node written is marked clean, and its new prefix
// and end count as the ones found on the page.
void IndexTree::Store() {
  const uint32_t room = f_.page_size - f_.idx_entries_start;
  for (auto& [number, node] : nodes_) {
    Node& n = *node;
    if (!n.dirty || n.dropped) continue;
    const EntriesMeasure m = MeasureEntries(n.entries, n.children, !n.leaf(), 0, n.entries.size(),
                                            n.kept_prefix(), n.open);
    if (m.bytes > room) Refuse("index page " + std::to_string(number) + " would overflow");
    std::vector<uint8_t>& b = edits_.Edit(number).bytes;
    const uint32_t end =
        WriteIndexEntries(b, f_, n.entries, n.children, !n.leaf(), m.prefix, n.stored_end);
    IndexPageHeader& h = n.header;
    // Known only once the entries are written, so the header goes last. With a 4096-byte page and
    // entries ending at 4000, 96 bytes are free.
    h.free_space = static_cast<uint16_t>(f_.page_size - end);
    h.owner = owner_;
    if (n.leaf()) h.tail = 0;
    h.prefix = m.prefix;
    WriteIndexPageHeader(b, f_, h);
    n.prefix_kept = true;
    n.stored_end = end;
    n.dirty = false;
  }
}

}  // namespace layoutfile
