// The edits IndexTree makes where its pages are stored (index_tree.h): the
// way down read in place, a leaf's entry spliced in or out, a full leaf
// split into two pages, a sibling's pointer set, and Replace made of them.
// Each checks first that it writes what the long way would (decoding,
// editing and encoding the pages), and otherwise leaves all as it was and
// says so, for the long way to be taken.
#include <optional>
#include <vector>

#include "layoutfile/index/index_page.h"
#include "layoutfile/index/index_tree.h"

namespace layoutfile {

const StoredIndexPage* IndexTree::StoredNode(uint32_t number) {
  auto [at, fresh] = stored_nodes_.try_emplace(number);
  if (fresh) {
    auto page = std::make_unique<StoredIndexPage>();
    if (ReadStoredPage(number, *page, false)) at->second = std::move(page);
  }
  return at->second.get();
}

uint32_t IndexTree::DescendInPlace(const EntryBytes& entry, StoredPath& path) {
  path.nodes.clear();
  path.pages.clear();
  path.slots.clear();
  uint32_t number = root_;
  for (uint32_t depth = 0;; ++depth) {
    Node* n = nullptr;
    const StoredIndexPage* stored = nullptr;
    if (nodes_.find(number) == nodes_.end()) {
      const uint8_t type = edits_.Get(number).bytes[0];
      if (type == page_type::kIndexLeaf) return number;
      if (type == page_type::kIndexNode) stored = StoredNode(number);
      if (!stored) n = &Load(number);  // refuses what the reading did not take
    } else {
      n = &Load(number);
    }
    path.nodes.push_back(n);
    path.pages.push_back(stored);
    if (n && n->leaf()) return 0;
    if (depth == kMaxDepth) edits_.pager().Corrupt("the index " + where_ + " is too deep");
    size_t slot = 0;
    if (n) {
      number = ChildFor(*n, entry, slot);
    } else {
      // As ChildFor, on the stored entries (there is at least one).
      const StoredIndexPage& p = *stored;
      slot = p.LowerBound(entry);
      if (slot < p.count()) {
        number = p.Child(slot);
      } else if (p.tail != 0) {
        slot = kTailSlot;
        number = p.tail;
      } else {
        slot = p.count() - 1;
        number = p.Child(slot);
      }
    }
    path.slots.push_back(slot);
  }
}

bool IndexTree::ReadStoredPage(uint32_t number, StoredIndexPage& page, bool leaf) {
  if (nodes_.find(number) != nodes_.end() || reshaped_.count(number)) return false;
  return ReadStoredIndexPage(edits_.Get(number), f_, leaf, page);
}

bool IndexTree::SettledAbove(StoredPath& path, const StoredIndexPage& leaf) {
  if (path.nodes.empty()) return true;
  // Whether the entry at `slot` of level k is `e`.
  auto holds = [&](size_t k, size_t slot, const EntryBytes& e) {
    if (path.nodes[k]) return path.nodes[k]->entries[slot] == e;
    return path.pages[k]->Compare(slot, e) == 0;
  };
  const size_t leaf_slot = path.slots.back();
  if (leaf_slot != kTailSlot &&
      !holds(path.nodes.size() - 1, leaf_slot, leaf.Entry(leaf.count() - 1))) {
    return false;
  }
  // As Settle walks up from the leaf's parent; a node read in place is
  // unchanged and has entries.
  for (size_t k = path.nodes.size(); k-- > 0;) {
    if (k == 0 && !path.nodes[k]) return true;
    EntryBytes last;
    if (!path.nodes[k]) {
      const StoredIndexPage& p = *path.pages[k];
      last = p.tail != 0 ? TailLastEntry(p.tail, 0) : p.Entry(p.count() - 1);
    } else {
      Node& n = *path.nodes[k];
      if (n.entries.empty()) return false;  // Settle drops it, or gives its tail an entry
      if (n.dirty && !Fits(n)) return false;
      if (k == 0) return true;
      last = LastEntry(n);
    }
    const size_t slot = path.slots[k - 1];
    if (slot != kTailSlot && !holds(k - 1, slot, last)) return false;
  }
  return true;
}

bool IndexTree::SpliceLeaf(StoredPath& path, StoredIndexPage& leaf, std::optional<size_t> drop,
                           const EntryBytes* add) {
  const std::optional<LeafSplice> splice = PlanLeafSplice(leaf, drop, add);
  if (!splice) return false;
  if (splice->new_end > f_.page_size) return !drop && SplitInPlace(path, leaf, *add, splice->at);
  // Past the old end Store writes over bytes it never clears again; as
  // long as they hold nothing, splicing there leaves what it would.
  if (!leaf.Blank(splice->old_end, splice->new_end)) return false;
  if (!SettledAbove(path, leaf)) return false;
  std::vector<uint8_t>& b = edits_.Edit(leaf.number).bytes;
  spliced_.try_emplace(leaf.number, b);
  WriteLeafSplice(b, f_, owner_, leaf, *splice);
  return true;
}

bool IndexTree::SplitInPlace(StoredPath& path, StoredIndexPage& leaf, const EntryBytes& add,
                             size_t at) {
  if (path.nodes.empty()) return false;  // a root leaf: Settle grows the tree
  // The leaf as found: the halves are written over it.
  std::vector<uint8_t> found(leaf.bytes, leaf.bytes + f_.page_size);
  const GrownLeaf g{found.data(), leaf.stored.ends, leaf.start, leaf.prefix, add, at};
  const bool open = leaf.next == 0 && leaf.prefix == 0;
  const size_t count = g.count();
  const std::optional<size_t> m = g.Cut(f_.page_size - f_.idx_entries_start, open);
  if (!m) return false;  // Split refuses it
  const EntriesMeasure left = g.Measure(0, *m, false);
  const uint32_t old_end = leaf.stored.ends.back();
  const uint32_t left_end = f_.idx_entries_start + static_cast<uint32_t>(left.bytes);
  if (!leaf.Blank(old_end, left_end)) return false;  // as SpliceLeaf: bytes Store would leave

  const uint32_t number = leaf.number;
  const uint32_t next = leaf.next;
  const uint32_t right = TakePage();
  {
    std::vector<uint8_t>& b = edits_.Edit(right).bytes;
    spliced_.try_emplace(right, b);
    WriteGrownLeafHalf(b, f_, owner_, g, *m, count, g.Measure(*m, count, open).prefix, number, next,
                       f_.idx_entries_start);
  }
  reshaped_[right] = open;
  if (next != 0) Relink(next, true, right);
  {
    std::vector<uint8_t>& b = edits_.Edit(number).bytes;
    spliced_.try_emplace(number, b);
    WriteGrownLeafHalf(b, f_, owner_, g, 0, *m, left.prefix, leaf.prev, right, old_end);
  }
  reshaped_[number] = false;

  // The parent takes the new page as Settle has it take a split's halves,
  // and Settle goes on from there.
  Path up;
  for (size_t k = 0; k < path.nodes.size(); ++k) {
    up.nodes.push_back(path.nodes[k] ? path.nodes[k] : &Load(path.pages[k]->number));
  }
  up.slots.assign(path.slots.begin(), path.slots.end() - 1);
  Node& parent = *up.nodes.back();
  const size_t slot = path.slots.back();
  if (slot == kTailSlot) {
    parent.entries.push_back(g.Entry(*m - 1));
    parent.children.push_back(number);
    parent.header.tail = right;
  } else {
    parent.entries.insert(parent.entries.begin() + static_cast<long>(slot), g.Entry(*m - 1));
    parent.children.insert(parent.children.begin() + static_cast<long>(slot), number);
    parent.children[slot + 1] = right;
    parent.entries[slot + 1] = g.Entry(count - 1);
  }
  parent.dirty = true;
  Settle(up, false);
  return true;
}

void IndexTree::Relink(uint32_t number, bool prev, uint32_t to) {
  if (!neighbour_) neighbour_ = std::make_unique<StoredIndexPage>();
  if (ReadStoredPage(number, *neighbour_, true)) {
    // Store would write the leaf back as it is, with the new pointer.
    std::vector<uint8_t>& b = edits_.Edit(number).bytes;
    spliced_.try_emplace(number, b);
    IndexPageHeader header = neighbour_->LeafHeader(f_, owner_, neighbour_->stored.ends.back());
    (prev ? header.prev : header.next) = to;
    WriteIndexPageHeader(b, f_, header);
    return;
  }
  Node& n = Load(number);
  (prev ? n.header.prev : n.header.next) = to;
  n.dirty = true;
}

bool IndexTree::ReplaceInPlace(const EntryBytes& before, const EntryBytes& after) {
  if (!leaf_) leaf_ = std::make_unique<StoredIndexPage>();
  StoredIndexPage& leaf = *leaf_;
  StoredPath path;
  const uint32_t number = DescendInPlace(before, path);
  if (number == 0 || !ReadStoredPage(number, leaf, true)) return false;
  const bool stays = SortsBetween(leaf.prev, leaf.next, after);
  if (nodes_.find(number) != nodes_.end()) return false;  // a looped chain: EdgeEntry loaded it
  const size_t at = leaf.LowerBound(before);
  if (at >= leaf.count() || leaf.Compare(at, before) != 0) return false;
  if (stays) return SpliceLeaf(path, leaf, at, &after);
  if (!SpliceLeaf(path, leaf, at, nullptr)) return false;
  const uint32_t to = DescendInPlace(after, path);
  if (to != 0 && ReadStoredPage(to, leaf, true) && SpliceLeaf(path, leaf, std::nullopt, &after)) {
    return true;
  }
  Insert(after);
  return true;
}

}  // namespace layoutfile
