#include "layoutfile/index/index_tree.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "layoutfile/util/byte_view.h"
#include "layoutfile/error.h"

namespace layoutfile {
namespace {

constexpr size_t kChildSize = 4;     // node entries end with the child page, big-endian
constexpr size_t kMinLeafEntry = 5;  // a flag byte and the row pointer
constexpr uint32_t kMaxDepth = 16;   // real trees have three or four levels
constexpr uint32_t kMaxPrefix = 255;

// Byte `j` of a stored entry: the leaf entry, then on node pages the child.
uint8_t StoredByte(const EntryBytes& entry, uint32_t child, bool node, size_t j) {
  if (j < entry.size() || !node) return entry[j];
  return static_cast<uint8_t>(child >> (8 * (kChildSize - 1 - (j - entry.size()))));
}

}  // namespace

struct IndexTree::Node {
  uint32_t number = 0;
  bool leaf = true;
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t tail = 0;
  std::vector<EntryBytes> entries;  // leaf entries; on nodes, the child's last leaf entry
  std::vector<uint32_t> children;   // nodes: one per entry
  std::optional<uint32_t> prefix;   // as found, kept while it still holds
  bool open = false;  // last page of its level with no shared prefix, as the engine leaves it
  bool dirty = false;
  bool dropped = false;
  uint32_t stored_end = 0;  // where the entries found on the page ended
};

// An index page as stored, read without decoding its entries: entry i is
// the first `prefix` bytes of the entry area followed by its own bytes,
// [Begin(i), ends[i]), of which a node's last four name the child.
struct IndexTree::StoredPage {
  uint32_t number = 0;
  const uint8_t* bytes = nullptr;
  uint32_t start = 0;  // of the entry area
  uint32_t prefix = 0;
  uint32_t extra = 0;  // bytes after the leaf entry: the child, on nodes
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t tail = 0;
  IndexEntryEnds stored;

  size_t count() const { return stored.ends.size(); }
  uint32_t Begin(size_t i) const { return i == 0 ? start + prefix : stored.ends[i - 1]; }
  size_t OwnSize(size_t i) const { return stored.ends[i] - Begin(i) - extra; }
  // Entry i against `e`, as EntryBytes compare.
  int Compare(size_t i, const EntryBytes& e) const {
    const size_t p = std::min<size_t>(prefix, e.size());
    if (const int c = p ? std::memcmp(bytes + start, e.data(), p) : 0) return c;
    if (e.size() < prefix) return 1;
    const size_t own_size = OwnSize(i);
    const size_t rest = e.size() - prefix;
    const size_t n = std::min(own_size, rest);
    if (const int c = n ? std::memcmp(bytes + Begin(i), e.data() + prefix, n) : 0) return c;
    return own_size < rest ? -1 : own_size > rest ? 1 : 0;
  }
  // The first entry not below `e`.
  size_t LowerBound(const EntryBytes& e) const {
    size_t lo = 0;
    size_t hi = count();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (Compare(mid, e) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  EntryBytes Entry(size_t i) const {
    EntryBytes e(bytes + start, bytes + start + prefix);
    e.insert(e.end(), bytes + Begin(i), bytes + Begin(i) + OwnSize(i));
    return e;
  }
  uint32_t Child(size_t i) const {
    const uint8_t* c = bytes + stored.ends[i] - kChildSize;
    return LoadU32BigEndian(c);
  }
};

namespace {

struct Measure {
  size_t bytes = 0;
  uint32_t prefix = 0;
};

// The bytes entries [b, e) take on one page, and the prefix they share:
// the one found there while it still holds, else the longest common one
// (none on an open page). Every entry keeps at least one byte of its own.
Measure MeasureEntries(const std::vector<EntryBytes>& entries,
                       const std::vector<uint32_t>& children, bool node, size_t b, size_t e,
                       std::optional<uint32_t> found, bool open) {
  Measure m;
  if (b >= e) return m;
  const size_t extra = node ? kChildSize : 0;
  size_t common = kMaxPrefix;
  size_t total = 0;
  for (size_t i = b; i < e; ++i) {
    const size_t size = entries[i].size() + extra;
    common = std::min(common, size - 1);
    total += size;
  }
  if (node) {
    const uint32_t first_child = children[b];
    for (size_t i = b + 1; i < e && common > 0; ++i) {
      size_t n = 0;
      while (n < common && StoredByte(entries[b], first_child, true, n) ==
                               StoredByte(entries[i], children[i], true, n)) {
        ++n;
      }
      common = n;
    }
  } else {
    // A leaf stores its entries' bytes alone (common is below every size),
    // in order: what all of them share is what the first and last share.
    const uint8_t* first = entries[b].data();
    const uint8_t* last = entries[e - 1].data();
    size_t n = 0;
    while (n < common && last[n] == first[n]) ++n;
    common = n;
  }
  if (e - b < 2) common = 0;
  if (found && *found <= common) {
    m.prefix = *found;
  } else {
    m.prefix = open ? 0 : static_cast<uint32_t>(common);
  }
  m.bytes = total - static_cast<size_t>(m.prefix) * (e - b - 1);
  return m;
}

}  // namespace

IndexTree::IndexTree(PageEdits& edits, uint32_t owner_tdef, uint32_t root, uint32_t usage_map,
                     std::string where)
    : edits_(edits), f_(edits.format()), owner_(owner_tdef), root_(root), usage_map_(usage_map),
      where_(std::move(where)) {}

IndexTree::~IndexTree() = default;

void IndexTree::Refuse(const std::string& why) const {
  throw Error(ErrorCode::kIndexUnsupported, "Cannot keep the index " + where_ + " consistent: " +
                                                why + ". The file was not changed.");
}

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
  auto node = std::make_unique<Node>();
  Node& n = *node;
  const ByteView v = page.view();
  n.number = number;
  n.leaf = type == page_type::kIndexLeaf;
  n.prev = v.U32(f_.idx_prev_page);
  n.next = v.U32(f_.idx_next_page);
  n.tail = n.leaf ? 0 : v.U32(f_.idx_tail_page);
  const uint32_t prefix =
      f_.idx_prefix_len_size == 1 ? v.U8(f_.idx_prefix_len) : v.U16(f_.idx_prefix_len);
  n.prefix = prefix;
  n.open = n.next == 0 && prefix == 0;
  const size_t min_size = kMinLeafEntry + (n.leaf ? 0 : kChildSize);
  const IndexEntryEnds stored = ReadIndexEntryEnds(page.bytes, f_);
  if (stored.bad) corrupt("has a damaged entry bitmap");
  n.entries.reserve(stored.ends.size());
  if (!n.leaf) n.children.reserve(stored.ends.size());
  // The first entry is stored whole, so the shared bytes are its first ones.
  const uint8_t* shared = page.bytes.data() + f_.idx_entries_start;
  uint32_t start = f_.idx_entries_start;
  for (const uint32_t end : stored.ends) {
    const size_t share = n.entries.empty() ? 0 : prefix;
    if (share > 0 && prefix >= stored.ends.front() - f_.idx_entries_start) {
      corrupt("shares more bytes than its first entry has");
    }
    EntryBytes full(share + (end - start), 0);
    if (share > 0) std::memcpy(full.data(), shared, share);
    std::memcpy(full.data() + share, page.bytes.data() + start, end - start);
    if (full.size() < min_size) corrupt("holds an entry too short to be one");
    if (!n.leaf) {
      uint32_t child = 0;
      for (size_t j = full.size() - kChildSize; j < full.size(); ++j) child = child << 8 | full[j];
      full.resize(full.size() - kChildSize);
      n.children.push_back(child);
    }
    if (!n.entries.empty() && !(n.entries.back() < full)) {
      corrupt("holds entries out of order");
    }
    n.entries.push_back(std::move(full));
    start = end;
  }
  n.stored_end = start;
  if (auto split = reshaped_.find(number); split != reshaped_.end()) {
    n.prefix.reset();  // as Split leaves its halves
    n.open = split->second;
  }
  return *nodes_.emplace(number, std::move(node)).first->second;
}

uint32_t IndexTree::TakePage() {
  const std::optional<uint32_t> taken =
      edits_.Take([&](uint32_t page) { return edits_.MapCanList(usage_map_, page); });
  if (!taken || !edits_.SetMapBit(usage_map_, *taken, true)) {
    Refuse("its usage map has no room to list one more page");
  }
  const uint32_t number = *taken;
  auto again = std::find(dropped_.begin(), dropped_.end(), number);
  if (again != dropped_.end()) {
    dropped_.erase(again);  // dropped earlier in this write; still listed
  } else {
    added_.push_back(number);
  }
  // A page dropped earlier in this write holds nothing the tree reads now.
  nodes_.erase(number);
  stored_nodes_.erase(number);
  reshaped_.erase(number);
  return number;
}

IndexTree::Node& IndexTree::NewNode(bool leaf) {
  const uint32_t number = TakePage();
  auto node = std::make_unique<Node>();
  node->number = number;
  node->leaf = leaf;
  node->dirty = true;
  node->stored_end = f_.idx_entries_start;
  Node& n = *node;
  nodes_[number] = std::move(node);
  return n;
}

uint32_t IndexTree::ChildFor(Node& n, const EntryBytes& entry, size_t& slot) {
  // The first child whose last entry does not sort before `entry`.
  auto it = std::lower_bound(n.entries.begin(), n.entries.end(), entry);
  if (it != n.entries.end()) {
    slot = static_cast<size_t>(it - n.entries.begin());
    return n.children[slot];
  }
  if (n.tail != 0) {
    slot = kTailSlot;
    return n.tail;
  }
  if (!n.entries.empty()) {
    slot = n.entries.size() - 1;  // past the last key: the last child takes it
    return n.children.back();
  }
  edits_.pager().Corrupt("index node " + std::to_string(n.number) + " of " + where_ +
                         " has no children");
}

IndexTree::Path IndexTree::Descend(const EntryBytes& entry) {
  Path path;
  Node* n = &Load(root_);
  for (uint32_t depth = 0;; ++depth) {
    path.nodes.push_back(n);
    if (n->leaf) return path;
    if (depth == kMaxDepth) edits_.pager().Corrupt("the index " + where_ + " is too deep");
    size_t slot = 0;
    const uint32_t child = ChildFor(*n, entry, slot);
    path.slots.push_back(slot);
    n = &Load(child);
  }
}

const IndexTree::StoredPage* IndexTree::StoredNode(uint32_t number) {
  auto [at, fresh] = stored_nodes_.try_emplace(number);
  if (fresh) {
    auto page = std::make_unique<StoredPage>();
    if (ReadStoredPage(number, *page, false)) at->second = std::move(page);
  }
  return at->second.get();
}

uint32_t IndexTree::DescendInPlace(const EntryBytes& entry, Way& way) {
  way.nodes.clear();
  way.pages.clear();
  way.slots.clear();
  uint32_t number = root_;
  for (uint32_t depth = 0;; ++depth) {
    Node* n = nullptr;
    const StoredPage* stored = nullptr;
    if (nodes_.find(number) == nodes_.end()) {
      const uint8_t type = edits_.Get(number).bytes[0];
      if (type == page_type::kIndexLeaf) return number;
      if (type == page_type::kIndexNode) stored = StoredNode(number);
      if (!stored) n = &Load(number);  // refuses what the reading did not take
    } else {
      n = &Load(number);
    }
    way.nodes.push_back(n);
    way.pages.push_back(stored);
    if (n && n->leaf) return 0;
    if (depth == kMaxDepth) edits_.pager().Corrupt("the index " + where_ + " is too deep");
    size_t slot = 0;
    if (n) {
      number = ChildFor(*n, entry, slot);
    } else {
      // As ChildFor, on the stored entries (there is at least one).
      const StoredPage& p = *stored;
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
    way.slots.push_back(slot);
  }
}

bool IndexTree::ReadStoredPage(uint32_t number, StoredPage& page, bool leaf) {
  if (nodes_.find(number) != nodes_.end() || reshaped_.count(number)) return false;
  const Page& found = edits_.Get(number);
  const std::vector<uint8_t>& b = found.bytes;
  if (b.size() < f_.page_size ||
      b[0] != (leaf ? page_type::kIndexLeaf : page_type::kIndexNode)) {
    return false;
  }
  ReadIndexEntryEnds(b, f_, page.stored);
  // A leaf needs two entries for its prefix to stay as found.
  if (page.stored.bad || page.count() < (leaf ? 2u : 1u)) return false;
  const ByteView v = found.view();
  page.number = number;
  page.bytes = b.data();
  page.start = f_.idx_entries_start;
  page.prefix = f_.idx_prefix_len_size == 1 ? v.U8(f_.idx_prefix_len) : v.U16(f_.idx_prefix_len);
  page.extra = leaf ? 0 : kChildSize;
  page.prev = v.U32(f_.idx_prev_page);
  page.next = v.U32(f_.idx_next_page);
  page.tail = leaf ? 0 : v.U32(f_.idx_tail_page);
  // What Load checks; besides, a prefix that Store keeps as found, and on
  // nodes one that ends before every child.
  const size_t min_size = kMinLeafEntry + page.extra;
  const std::vector<uint32_t>& ends = page.stored.ends;
  const uint32_t first_size = ends[0] - page.start;
  if (page.prefix > kMaxPrefix || page.prefix + page.extra >= first_size ||
      first_size < min_size) {
    return false;
  }
  // The fewest bytes an entry after the first may store.
  const size_t least = std::max<size_t>(min_size - std::min<size_t>(min_size, page.prefix),
                                        page.extra + 1);
  const uint8_t* prev = b.data() + page.start + page.prefix;
  size_t prev_size = first_size - page.prefix - page.extra;
  for (size_t i = 1; i < ends.size(); ++i) {
    const uint8_t* own = b.data() + ends[i - 1];
    const size_t stored_size = ends[i] - ends[i - 1];
    if (stored_size < least) return false;
    const size_t own_size = stored_size - page.extra;
    // In order: the prefix is common, so the own bytes decide.
    const size_t n = std::min(prev_size, own_size);
    size_t j = 0;
    while (j < n && prev[j] == own[j]) ++j;
    if (j < n ? prev[j] > own[j] : prev_size >= own_size) return false;
    prev = own;
    prev_size = own_size;
  }
  return true;
}

bool IndexTree::SettledAbove(Way& way, const StoredPage& leaf) {
  if (way.nodes.empty()) return true;
  // Whether the entry at `slot` of level k is `e`.
  auto holds = [&](size_t k, size_t slot, const EntryBytes& e) {
    if (way.nodes[k]) return way.nodes[k]->entries[slot] == e;
    return way.pages[k]->Compare(slot, e) == 0;
  };
  const size_t leaf_slot = way.slots.back();
  if (leaf_slot != kTailSlot && !holds(way.nodes.size() - 1, leaf_slot, leaf.Entry(leaf.count() - 1))) {
    return false;
  }
  // As Settle walks up from the leaf's parent; a node read in place is
  // unchanged and has entries.
  for (size_t k = way.nodes.size(); k-- > 0;) {
    if (k == 0 && !way.nodes[k]) return true;
    EntryBytes last;
    if (!way.nodes[k]) {
      const StoredPage& p = *way.pages[k];
      last = p.tail != 0 ? TailLastEntry(p.tail, 0) : p.Entry(p.count() - 1);
    } else {
      Node& n = *way.nodes[k];
      if (k > 0 && n.entries.empty()) return false;
      if (n.dirty && !Fits(n)) return false;
      if (k == 0) return true;
      last = LastEntry(n);
    }
    const size_t slot = way.slots[k - 1];
    if (slot != kTailSlot && !holds(k - 1, slot, last)) return false;
  }
  return true;
}

void IndexTree::WriteLeafHeader(std::vector<uint8_t>& b, uint32_t end) {
  // The fields Store writes that an in-place change leaves as found.
  b[1] = 0x01;
  StoreU32(&b[4], owner_);
  StoreU32(&b[f_.idx_tail_page], 0);
  b[f_.idx_prefix_len + f_.idx_prefix_len_size] = 0;
  StoreU16(&b[2], static_cast<uint16_t>(f_.page_size - end));
}

bool IndexTree::SpliceLeaf(Way& way, StoredPage& leaf, std::optional<size_t> drop,
                           const EntryBytes* add) {
  const size_t count = leaf.count();
  if (drop && (*drop == 0 || *drop + 1 >= count)) return false;
  size_t at = 0;  // `add` goes before entry `at`
  uint32_t added = 0;
  if (add) {
    at = leaf.LowerBound(*add);
    if (at == 0 || at >= count || leaf.Compare(at, *add) == 0) return false;
    if (add->size() < kMinLeafEntry || add->size() <= leaf.prefix ||
        (leaf.prefix && std::memcmp(add->data(), leaf.bytes + leaf.start, leaf.prefix) != 0)) {
      return false;
    }
    added = static_cast<uint32_t>(add->size() - leaf.prefix);
  }
  const std::vector<uint32_t>& ends = leaf.stored.ends;
  const uint32_t old_end = ends.back();
  const uint32_t removed = drop ? ends[*drop] - leaf.Begin(*drop) : 0;
  const uint32_t new_end = old_end - removed + added;
  if (new_end > f_.page_size) return !drop && SplitInPlace(way, leaf, *add, at);
  // Past the old end Store writes over bytes it never clears again; as
  // long as they hold nothing, splicing there leaves what it would.
  for (uint32_t j = old_end; j < new_end; ++j) {
    if (leaf.bytes[j] != 0) return false;
  }
  if (!SettledAbove(way, leaf)) return false;

  std::vector<uint8_t>& b = edits_.Edit(leaf.number).bytes;
  spliced_.try_emplace(leaf.number, b);
  // Entries before `first` keep their place; the bitmap is cleared from
  // the end of the one before on, and set again as the entries now end.
  const size_t first = drop ? std::min(*drop, add ? at : *drop) : at;
  const uint32_t kept = ends[first - 1] - leaf.start;
  b[f_.idx_bitmap + kept / 8] &= static_cast<uint8_t>((2u << (kept % 8)) - 1);
  std::fill(b.begin() + f_.idx_bitmap + kept / 8 + 1, b.begin() + f_.idx_entries_start, 0);
  uint32_t end = ends[first - 1];
  auto mark = [&](uint32_t size) {
    end += size;
    const uint32_t bit = end - leaf.start;
    b[f_.idx_bitmap + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  };
  for (size_t i = first; i < count; ++i) {
    if (add && i == at) mark(added);
    if (!drop || i != *drop) mark(ends[i] - leaf.Begin(i));
  }
  if (drop) {
    const uint32_t from = leaf.Begin(*drop);
    std::memmove(&b[from], &b[from + removed], old_end - from - removed);
  }
  if (add) {
    const uint32_t from = drop && at > *drop ? ends[at - 1] - removed : ends[at - 1];
    const uint32_t moved = old_end - removed - from;
    std::memmove(&b[from + added], &b[from], moved);
    std::memcpy(&b[from], add->data() + leaf.prefix, added);
  }
  if (end < old_end) std::fill(b.begin() + end, b.begin() + old_end, 0);
  WriteLeafHeader(b, end);
  return true;
}

// A stored leaf's entries with one more put in before entry `at`, as
// Split sees them.
struct IndexTree::Grown {
  const uint8_t* bytes;  // the leaf's, as found
  const std::vector<uint32_t>& ends;
  uint32_t start;
  uint32_t prefix;
  const EntryBytes& add;
  size_t at;

  size_t count() const { return ends.size() + 1; }
  uint32_t Begin(size_t i) const { return i == 0 ? start + prefix : ends[i - 1]; }
  size_t Size(size_t v) const {
    if (v == at) return add.size();
    const size_t i = v < at ? v : v - 1;
    return prefix + ends[i] - Begin(i);
  }
  uint8_t Byte(size_t v, size_t j) const {
    if (v == at) return add[j];
    const size_t i = v < at ? v : v - 1;
    return j < prefix ? bytes[start + j] : bytes[Begin(i) + j - prefix];
  }
  // Bytes [from, Size(v)) of entry v, to `out`.
  void Copy(size_t v, size_t from, uint8_t* out) const {
    if (v == at) {
      std::memcpy(out, add.data() + from, add.size() - from);
      return;
    }
    const size_t i = v < at ? v : v - 1;
    if (from < prefix) {
      std::memcpy(out, bytes + start + from, prefix - from);
      out += prefix - from;
      from = prefix;
    }
    std::memcpy(out, bytes + Begin(i) + from - prefix, ends[i] - Begin(i) - (from - prefix));
  }
  // As MeasureEntries of [b, e) with no prefix found.
  Measure Of(size_t b, size_t e, bool open) const {
    Measure m;
    if (b >= e) return m;
    size_t common = kMaxPrefix;
    size_t total = 0;
    for (size_t v = b; v < e; ++v) {
      const size_t size = Size(v);
      common = std::min(common, size - 1);
      total += size;
    }
    size_t n = 0;
    while (n < common && Byte(b, n) == Byte(e - 1, n)) ++n;
    if (e - b < 2) n = 0;
    m.prefix = open ? 0 : static_cast<uint32_t>(n);
    m.bytes = total - static_cast<size_t>(m.prefix) * (e - b - 1);
    return m;
  }
};

void IndexTree::WriteGrownHalf(std::vector<uint8_t>& b, const Grown& g, size_t from, size_t to,
                               uint32_t prefix, uint32_t prev, uint32_t next,
                               uint32_t stored_end) {
  b[0] = page_type::kIndexLeaf;
  StoreU32(&b[f_.idx_prev_page], prev);
  StoreU32(&b[f_.idx_next_page], next);
  if (f_.idx_prefix_len_size == 1) {
    b[f_.idx_prefix_len] = static_cast<uint8_t>(prefix);
  } else {
    StoreU16(&b[f_.idx_prefix_len], static_cast<uint16_t>(prefix));
  }
  std::fill(b.begin() + f_.idx_bitmap, b.begin() + f_.idx_entries_start, 0);
  uint32_t end = f_.idx_entries_start;
  for (size_t v = from; v < to; ++v) {
    const size_t skip = v == from ? 0 : prefix;
    g.Copy(v, skip, &b[end]);
    end += static_cast<uint32_t>(g.Size(v) - skip);
    const uint32_t bit = end - f_.idx_entries_start;
    b[f_.idx_bitmap + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  }
  if (stored_end > end) std::fill(b.begin() + end, b.begin() + stored_end, 0);
  WriteLeafHeader(b, end);
}

bool IndexTree::SplitInPlace(Way& way, StoredPage& leaf, const EntryBytes& add, size_t at) {
  if (way.nodes.empty()) return false;  // a root leaf: Settle grows the tree
  // The leaf as found: the halves are written over it.
  std::vector<uint8_t> found(leaf.bytes, leaf.bytes + f_.page_size);
  const Grown g{found.data(), leaf.stored.ends, leaf.start, leaf.prefix, add, at};
  const bool open = leaf.next == 0 && leaf.prefix == 0;
  const size_t count = g.count();
  const size_t room = f_.page_size - f_.idx_entries_start;
  // As Split picks where to cut a page that takes no entry at its end.
  auto fits = [&](size_t m) {
    if (m == 0 || m >= count) return false;
    return g.Of(0, m, false).bytes <= room && g.Of(m, count, open).bytes <= room;
  };
  std::optional<size_t> m;
  for (size_t d = 0; d <= count / 2 && !m; ++d) {
    if (fits(count / 2 + d)) m = count / 2 + d;
    else if (fits(count / 2 - d)) m = count / 2 - d;
  }
  if (!m) return false;  // Split refuses it
  const Measure left = g.Of(0, *m, false);
  const uint32_t old_end = leaf.stored.ends.back();
  const uint32_t left_end = f_.idx_entries_start + static_cast<uint32_t>(left.bytes);
  for (uint32_t j = old_end; j < left_end; ++j) {
    if (found[j] != 0) return false;  // as SpliceLeaf: bytes Store would leave
  }

  const uint32_t number = leaf.number;
  const uint32_t next = leaf.next;
  const uint32_t right = TakePage();
  {
    std::vector<uint8_t>& b = edits_.Edit(right).bytes;
    spliced_.try_emplace(right, b);
    WriteGrownHalf(b, g, *m, count, g.Of(*m, count, open).prefix, number, next,
                   f_.idx_entries_start);
  }
  reshaped_[right] = open;
  if (next != 0) Relink(next, true, right);
  {
    std::vector<uint8_t>& b = edits_.Edit(number).bytes;
    spliced_.try_emplace(number, b);
    WriteGrownHalf(b, g, 0, *m, left.prefix, leaf.prev, right, old_end);
  }
  reshaped_[number] = false;

  // The parent takes the new page as Settle has it take a split's halves,
  // and Settle goes on from there.
  Path path;
  for (size_t k = 0; k < way.nodes.size(); ++k) {
    path.nodes.push_back(way.nodes[k] ? way.nodes[k] : &Load(way.pages[k]->number));
  }
  path.slots.assign(way.slots.begin(), way.slots.end() - 1);
  Node& parent = *path.nodes.back();
  const size_t slot = way.slots.back();
  EntryBytes left_last(g.Size(*m - 1), 0);
  g.Copy(*m - 1, 0, left_last.data());
  if (slot == kTailSlot) {
    parent.entries.push_back(std::move(left_last));
    parent.children.push_back(number);
    parent.tail = right;
  } else {
    EntryBytes right_last(g.Size(count - 1), 0);
    g.Copy(count - 1, 0, right_last.data());
    parent.entries.insert(parent.entries.begin() + static_cast<long>(slot), std::move(left_last));
    parent.children.insert(parent.children.begin() + static_cast<long>(slot), number);
    parent.children[slot + 1] = right;
    parent.entries[slot + 1] = std::move(right_last);
  }
  parent.dirty = true;
  Settle(path, false);
  return true;
}

void IndexTree::Relink(uint32_t number, bool prev, uint32_t to) {
  if (!neighbour_) neighbour_ = std::make_unique<StoredPage>();
  if (ReadStoredPage(number, *neighbour_, true)) {
    // Store would write the leaf back as it is, with the new pointer.
    std::vector<uint8_t>& b = edits_.Edit(number).bytes;
    spliced_.try_emplace(number, b);
    StoreU32(&b[prev ? f_.idx_prev_page : f_.idx_next_page], to);
    WriteLeafHeader(b, neighbour_->stored.ends.back());
    return;
  }
  Node& n = Load(number);
  (prev ? n.prev : n.next) = to;
  n.dirty = true;
}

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

bool IndexTree::ReplaceInPlace(const EntryBytes& before, const EntryBytes& after) {
  if (!leaf_) leaf_ = std::make_unique<StoredPage>();
  StoredPage& leaf = *leaf_;
  Way way;
  const uint32_t number = DescendInPlace(before, way);
  if (number == 0 || !ReadStoredPage(number, leaf, true)) return false;
  const bool stays = SortsBetween(leaf.prev, leaf.next, after);
  if (nodes_.find(number) != nodes_.end()) return false;  // a looped chain: EdgeEntry loaded it
  const size_t at = leaf.LowerBound(before);
  if (at >= leaf.count() || leaf.Compare(at, before) != 0) return false;
  if (stays) return SpliceLeaf(way, leaf, at, &after);
  if (!SpliceLeaf(way, leaf, at, nullptr)) return false;
  const uint32_t to = DescendInPlace(after, way);
  if (to != 0 && ReadStoredPage(to, leaf, true) && SpliceLeaf(way, leaf, std::nullopt, &after)) {
    return true;
  }
  Insert(after);
  return true;
}

std::optional<EntryBytes> IndexTree::EdgeEntry(uint32_t number, bool last) {
  auto loaded = nodes_.find(number);
  if (loaded == nodes_.end()) {
    const Page& page = edits_.Get(number);
    const IndexEntryEdges stored = ReadIndexEntryEdges(page.bytes, f_);
    if (page.bytes[0] == page_type::kIndexLeaf && !stored.bad) {
      if (stored.count == 0) return std::nullopt;
      const ByteView v = page.view();
      const uint32_t prefix =
          f_.idx_prefix_len_size == 1 ? v.U8(f_.idx_prefix_len) : v.U16(f_.idx_prefix_len);
      const auto at = page.bytes.begin();
      EntryBytes e(at + f_.idx_entries_start, at + stored.first);
      // As Load takes it: later entries share `prefix` bytes of the first.
      if (stored.count == 1 || prefix < e.size()) {
        if (last && stored.count > 1) {
          e.resize(prefix);
          e.insert(e.end(), at + stored.before_last, at + stored.last);
        }
        if (e.size() >= kMinLeafEntry) return e;
      }
    }
    // Anything else is decoded whole, which also says what is wrong.
    loaded = nodes_.find(Load(number).number);
  }
  const Node& n = loaded->second->dropped ? Load(number) : *loaded->second;  // Load refuses it
  if (n.entries.empty()) return std::nullopt;
  return last ? n.entries.back() : n.entries.front();
}

EntryBytes IndexTree::LastEntry(Node& node, int depth) {
  if (depth > static_cast<int>(kMaxDepth)) {
    edits_.pager().Corrupt("the index " + where_ + " is too deep");
  }
  if (!node.leaf && node.tail != 0) return TailLastEntry(node.tail, depth);
  if (node.entries.empty()) {
    edits_.pager().Corrupt("index page " + std::to_string(node.number) + " of " + where_ +
                           " is empty");
  }
  return node.entries.back();
}

EntryBytes IndexTree::TailLastEntry(uint32_t tail, int depth) {
  if (nodes_.find(tail) == nodes_.end() && edits_.Get(tail).bytes[0] == page_type::kIndexLeaf) {
    if (auto e = EdgeEntry(tail, true)) return *e;
  }
  return LastEntry(Load(tail), depth + 1);
}

uint32_t IndexTree::PrefixOf(const Node& node) const {
  return MeasureEntries(node.entries, node.children, !node.leaf, 0, node.entries.size(),
                        node.prefix, node.open)
      .prefix;
}

size_t IndexTree::StoredSize(const Node& node) const {
  return MeasureEntries(node.entries, node.children, !node.leaf, 0, node.entries.size(),
                        node.prefix, node.open)
      .bytes;
}

bool IndexTree::Fits(const Node& node) const {
  return StoredSize(node) <= f_.page_size - f_.idx_entries_start;
}

IndexTree::Node& IndexTree::Split(Node& n, bool at_end) {
  const size_t count = n.entries.size();
  const bool tail_node = !n.leaf && n.tail != 0;
  const size_t room = f_.page_size - f_.idx_entries_start;
  // Left keeps entries [0, m); a tail node's entry m becomes its tail.
  auto fits = [&](size_t m) {
    if (m == 0 || m + (tail_node ? 1 : 0) >= count) return false;
    const size_t right_begin = tail_node ? m + 1 : m;
    return MeasureEntries(n.entries, n.children, !n.leaf, 0, m, std::nullopt, false).bytes <= room &&
           MeasureEntries(n.entries, n.children, !n.leaf, right_begin, count, std::nullopt, n.open)
                   .bytes <= room;
  };
  std::optional<size_t> m;
  const size_t append_at = count - (tail_node ? 2 : 1);
  if (at_end && count >= (tail_node ? 3u : 2u) && fits(append_at)) {
    m = append_at;
  } else {
    for (size_t d = 0; d <= count / 2 && !m; ++d) {
      if (fits(count / 2 + d)) m = count / 2 + d;
      else if (d <= count / 2 && fits(count / 2 - d)) m = count / 2 - d;
    }
  }
  if (!m) Refuse("index page " + std::to_string(n.number) + " cannot be split so that both halves fit");

  Node& r = NewNode(n.leaf);
  const size_t right_begin = tail_node ? *m + 1 : *m;
  r.entries.assign(n.entries.begin() + static_cast<long>(right_begin), n.entries.end());
  if (!n.leaf) {
    r.children.assign(n.children.begin() + static_cast<long>(right_begin), n.children.end());
    r.tail = n.tail;
    n.tail = tail_node ? n.children[*m] : 0;
  }
  n.entries.resize(*m);
  if (!n.leaf) n.children.resize(*m);
  r.open = n.open;
  n.open = false;
  n.prefix.reset();
  r.prev = n.number;
  r.next = n.next;
  if (n.next != 0) Relink(n.next, true, r.number);
  n.next = r.number;
  n.dirty = true;
  return r;
}

void IndexTree::Unlink(Node& n, Node& parent, size_t slot) {
  if (n.prev != 0) Relink(n.prev, false, n.next);
  if (n.next != 0) Relink(n.next, true, n.prev);
  if (slot == kTailSlot) {
    // The last child with an entry takes over as the tail.
    if (parent.entries.empty()) {
      parent.tail = 0;
    } else {
      parent.tail = parent.children.back();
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
    if (k > 0 && n.entries.empty()) {
      if (n.leaf || n.tail == 0) {
        Unlink(n, *path.nodes[k - 1], path.slots[k - 1]);
        at_end = false;
        continue;
      }
      // A node left with its tail only gives that child an entry.
      n.entries.push_back(LastEntry(Load(n.tail)));
      n.children.push_back(n.tail);
      n.tail = 0;
      n.dirty = true;
    }
    Node* right = n.dirty && !Fits(n) ? &Split(n, at_end) : nullptr;
    if (k == 0) {
      if (right) {
        Node& root = NewNode(false);
        const bool one_entry_per_child = !n.leaf && n.tail == 0 && right->tail == 0;
        root.entries.push_back(LastEntry(n));
        root.children.push_back(n.number);
        if (one_entry_per_child) {
          root.entries.push_back(LastEntry(*right));
          root.children.push_back(right->number);
        } else {
          root.tail = right->number;
        }
        root.open = true;
        root_ = root.number;
      } else if (!n.leaf && n.entries.empty() && n.tail == 0) {
        n.leaf = true;  // every entry is gone
        n.dirty = true;
      }
      return;
    }
    Node& parent = *path.nodes[k - 1];
    const size_t slot = path.slots[k - 1];
    const bool via_tail = slot == kTailSlot;
    const bool last_child = via_tail || (parent.tail == 0 && slot + 1 == parent.children.size());
    if (right) {
      if (via_tail) {
        parent.entries.push_back(LastEntry(n));
        parent.children.push_back(n.number);
        parent.tail = right->number;
      } else {
        parent.entries.insert(parent.entries.begin() + static_cast<long>(slot), LastEntry(n));
        parent.children.insert(parent.children.begin() + static_cast<long>(slot), n.number);
        parent.children[slot + 1] = right->number;
        parent.entries[slot + 1] = LastEntry(*right);
      }
      parent.dirty = true;
    } else if (!via_tail) {
      const EntryBytes& last = LastEntry(n);
      if (parent.entries[slot] != last) {
        parent.entries[slot] = last;
        parent.dirty = true;
      }
    }
    at_end = at_end && last_child && parent.next == 0;
  }
}

void IndexTree::Remove(const EntryBytes& entry) {
  Path path = Descend(entry);
  Node& leaf = *path.nodes.back();
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry);
  if (it == leaf.entries.end() || *it != entry) {
    throw Error(ErrorCode::kDataChanged, "The index " + where_ +
                                             " has no entry for a row being updated: the file "
                                             "changed or its index is damaged. The file was not "
                                             "changed.");
  }
  leaf.entries.erase(it);
  leaf.dirty = true;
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
                                             "the file changed or its index is damaged. The "
                                             "file was not changed.");
  }
  const bool at_end = it == leaf.entries.end() && leaf.next == 0;
  leaf.entries.insert(it, entry);
  leaf.dirty = true;
  Settle(path, at_end);
}

void IndexTree::Replace(const EntryBytes& before, const EntryBytes& after) {
  if (before != after && ReplaceInPlace(before, after)) return;
  Path from = Descend(before);
  Node& leaf = *from.nodes.back();
  // The leaf keeps the entry while it still sorts between the leaves on
  // either side; only the parent keys above may have to follow.
  const bool stays = SortsBetween(leaf.prev, leaf.next, after);
  if (!stays) {
    Remove(before);
    Insert(after);
    return;
  }
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), before);
  if (it == leaf.entries.end() || *it != before) {
    Remove(before);  // throws: no such entry
    return;
  }
  leaf.entries.erase(it);
  PutInLeaf(from, after);
}

std::optional<EntryBytes> IndexTree::FindKey(const EntryBytes& key) {
  auto matches = [&](const EntryBytes& e) {
    return e.size() == key.size() + 4 && std::equal(key.begin(), key.end(), e.begin());
  };
  Path path = Descend(key);
  Node& leaf = *path.nodes.back();
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), key);
  if (it != leaf.entries.end()) {
    if (matches(*it)) return *it;
    return std::nullopt;
  }
  for (uint32_t next = leaf.next, hops = 0; next != 0 && hops < kMaxDepth; ++hops) {
    Node& after = Load(next);
    if (!after.entries.empty()) {
      if (matches(after.entries.front())) return after.entries.front();
      return std::nullopt;
    }
    next = after.next;
  }
  return std::nullopt;
}

void IndexTree::ForEachEntry(const std::function<void(const EntryBytes&)>& visit) {
  Node* n = &Load(root_);
  for (uint32_t depth = 0; !n->leaf; ++depth) {
    if (depth == kMaxDepth) edits_.pager().Corrupt("the index " + where_ + " is too deep");
    n = &Load(n->entries.empty() ? n->tail : n->children.front());
  }
  std::set<uint32_t> seen;
  while (true) {
    if (!seen.insert(n->number).second) {
      edits_.pager().Corrupt("the leaf chain of the index " + where_ + " loops");
    }
    for (const EntryBytes& e : n->entries) visit(e);
    if (n->next == 0) break;
    n = &Load(n->next);
  }
}

void IndexTree::Store() {
  const uint32_t room = f_.page_size - f_.idx_entries_start;
  for (auto& [number, node] : nodes_) {
    Node& n = *node;
    if (!n.dirty || n.dropped) continue;
    const Measure m = MeasureEntries(n.entries, n.children, !n.leaf, 0, n.entries.size(), n.prefix,
                                     n.open);
    if (m.bytes > room) Refuse("index page " + std::to_string(number) + " would overflow");
    std::vector<uint8_t>& b = edits_.Edit(number).bytes;
    b[0] = n.leaf ? page_type::kIndexLeaf : page_type::kIndexNode;
    b[1] = 0x01;
    StoreU32(&b[4], owner_);
    StoreU32(&b[f_.idx_prev_page], n.prev);
    StoreU32(&b[f_.idx_next_page], n.next);
    StoreU32(&b[f_.idx_tail_page], n.leaf ? 0 : n.tail);
    if (f_.idx_prefix_len_size == 1) {
      b[f_.idx_prefix_len] = static_cast<uint8_t>(m.prefix);
    } else {
      StoreU16(&b[f_.idx_prefix_len], static_cast<uint16_t>(m.prefix));
    }
    b[f_.idx_prefix_len + f_.idx_prefix_len_size] = n.leaf ? 0 : 1;
    std::fill(b.begin() + f_.idx_bitmap, b.begin() + f_.idx_entries_start, 0);
    size_t pos = 0;
    for (size_t i = 0; i < n.entries.size(); ++i) {
      const EntryBytes& e = n.entries[i];
      const size_t length = e.size() + (n.leaf ? 0 : kChildSize);
      size_t j = i == 0 ? 0 : m.prefix;
      if (j < e.size()) {
        std::memcpy(&b[f_.idx_entries_start + pos], e.data() + j, e.size() - j);
        pos += e.size() - j;
        j = e.size();
      }
      for (; j < length; ++j) {
        b[f_.idx_entries_start + pos++] = StoredByte(e, n.leaf ? 0 : n.children[i], !n.leaf, j);
      }
      b[f_.idx_bitmap + pos / 8] |= static_cast<uint8_t>(1u << (pos % 8));
    }
    const uint32_t end = f_.idx_entries_start + static_cast<uint32_t>(pos);
    if (n.stored_end > end) std::fill(b.begin() + end, b.begin() + n.stored_end, 0);
    StoreU16(&b[2], static_cast<uint16_t>(f_.page_size - end));
    n.prefix = m.prefix;
    n.stored_end = end;
    n.dirty = false;
  }
}

}  // namespace layoutfile
