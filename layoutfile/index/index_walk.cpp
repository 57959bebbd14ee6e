// The walk of one real index's tree (see index_walk.h).
#include "layoutfile/index/index_walk.h"

#include <algorithm>
#include <memory>

#include "layoutfile/error.h"
#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/table/usage_map.h"

namespace layoutfile {

using index_page::kChildSize;

namespace {

// Real trees are three or four levels deep; more means a loop.
constexpr uint32_t kMaxDepth = 16;

std::string PageName(uint32_t number) { return "index page " + std::to_string(number); }

}  // namespace

EntryList IndexWalk::Run() {
  std::set<uint32_t> listed;
  bool listed_ok = true;
  try {
    const std::vector<uint32_t> map = ReadUsageMap(pager_, index_.usage_map);
    listed.insert(map.begin(), map.end());
  } catch (const Error& e) {
    report_(0, "its usage map cannot be read: " + e.text());
    listed_ok = false;
  }
  // A sound index lists about one entry a row: room for them up front
  // rather than the list doubling (and copying) its way there. The stored
  // row count is only a hint, bounded by what the file could hold.
  const uint64_t bound = static_cast<uint64_t>(pager_.page_count()) * f_.page_size / 8;
  const size_t rows = static_cast<size_t>(std::min<uint64_t>(table_.num_rows, bound));
  leaves_.Reserve(rows, rows * (index_.columns.size() * 5 + kRowPointerSize + 1));
  Walk(index_.root_page, 0);
  if (!failed_) CheckChains();
  if (listed_ok) {
    for (uint32_t p : reached_) {
      if (!listed.count(p)) report_(p, PageName(p) + " is not listed in the index's usage map");
    }
  }
  return std::move(leaves_);
}

// Reads and checks one page's header and entries; nullopt when unusable.
// The entries are appended whole, a node's to `nodes`, a leaf's straight
// to the list of all leaf entries (copying them there one by one cost as
// much as the rest of the walk), and taken off again when the page is
// unusable.
std::optional<IndexWalk::IndexPage> IndexWalk::ReadIndexPage(uint32_t number, EntryList& nodes) {
  std::shared_ptr<const Page> page;
  try {
    page = pager_.ReadInPlace(number);
  } catch (const Error& e) {
    report_(number, PageName(number) + " cannot be read: " + e.text());
    return std::nullopt;
  }
  const std::span<const uint8_t> bytes = page->data();
  IndexPage p;
  p.number = number;
  p.header = ReadIndexPageHeader(page->view(), f_);
  const IndexPageHeader& h = p.header;
  const std::string name = PageName(number);
  if (h.type != page_type::kIndexNode && h.type != page_type::kIndexLeaf) {
    report_(number, name + " has page type " + std::to_string(h.type) +
                        ", not that of an index node (3) or leaf (4)");
    return std::nullopt;
  }
  if (h.owner != table_.tdef_page) {
    report_(number, name + " belongs to the table at page " + std::to_string(h.owner) +
                        ", not to this one (page " + std::to_string(table_.tdef_page) + ")");
  }
  const uint32_t prefix = h.prefix;
  // Entry ends from the bitmap: strictly rising, inside the page.
  const IndexEntryEnds ends = ReadIndexEntryEnds(bytes, f_);
  if (ends.bad) {
    report_(number, name + "'s entry bitmap marks an entry end at " + std::to_string(*ends.bad) +
                        ", outside the page or before the entry begins");
  }
  const uint32_t used_end = ends.ends.empty() ? f_.idx_entries_start : ends.ends.back();
  if (!ends.bad && h.free_space != f_.page_size - used_end) {
    report_(number, name + " records " + std::to_string(h.free_space) +
                        " bytes of free space, but its entries leave " +
                        std::to_string(f_.page_size - used_end));
  }
  EntryList& into = p.node() ? nodes : leaves_;
  if (!ReadEntries(number, bytes, prefix, ends.ends, into, p)) return std::nullopt;
  if (p.count > 0 && prefix > into.at(p.first).size()) {
    report_(number, name + "'s shared prefix is longer than its first entry");
  }
  return p;
}

// The page's entries made whole, appended to `into` and checked for order;
// false, with them taken off again, when one is unusable.
bool IndexWalk::ReadEntries(uint32_t number, std::span<const uint8_t> bytes, uint32_t prefix,
                            const std::vector<uint32_t>& ends, EntryList& into, IndexPage& p) {
  const std::string name = PageName(number);
  const uint32_t tag = p.node() ? 0 : number;
  p.first = into.size();
  const size_t min_size = index_.columns.size() + kRowPointerSize + (p.node() ? kChildSize : 0);
  if (!ends.empty()) {
    // Room for the page's entries made whole, so that none moves while
    // they are added: the first entry and the previous one are kept.
    const size_t first_size = ends[0] - f_.idx_entries_start;
    into.Reserve(into.size() + ends.size(),
                 into.bytes() + (ends.back() - f_.idx_entries_start) +
                     (ends.size() - 1) * std::min<size_t>(prefix, first_size));
  }
  uint32_t start = f_.idx_entries_start;
  std::span<const uint8_t> first;
  std::span<const uint8_t> prev;
  for (size_t i = 0; i < ends.size(); ++i) {
    const uint32_t end = ends[i];
    const std::span<const uint8_t> stored(bytes.data() + start, end - start);
    start = end;
    const size_t shared = i > 0 ? prefix : 0;
    if (i > 0 && prefix > first.size()) {
      report_(number, name + "'s shared prefix (" + std::to_string(prefix) +
                          " bytes) is longer than its first entry");
      into.Truncate(p.first);
      return false;
    }
    if (shared + stored.size() < min_size) {
      report_(number, name + "'s entry " + std::to_string(i + 1) + " is only " +
                          std::to_string(shared + stored.size()) + " bytes long");
      into.Truncate(p.first);
      return false;
    }
    const std::span<const uint8_t> entry = into.AddJoined(first.first(shared), stored, tag);
    if (i == 0) first = entry;
    if (i > 0 && !EntryLess(prev, entry)) {
      report_(number, name + "'s entries " + std::to_string(i) + " and " +
                          std::to_string(i + 1) + " are out of order");
      ++p.disorder;
    }
    prev = entry;
  }
  p.count = ends.size();
  return true;
}

// Visits the subtree at `number` on `level`; returns its last leaf entry.
std::optional<EntryBytes> IndexWalk::Walk(uint32_t number, uint32_t level) {
  if (level >= kMaxDepth) {
    report_(number, "the index is deeper than " + std::to_string(kMaxDepth) + " levels");
    failed_ = true;
    return std::nullopt;
  }
  if (!reached_.insert(number).second) {
    report_(number, PageName(number) + " is reached twice in the tree");
    failed_ = true;
    return std::nullopt;
  }
  EntryList node_entries;  // this page's, if it is a node: the walk below adds leaves
  std::optional<IndexPage> page = ReadIndexPage(number, node_entries);
  if (!page) {
    failed_ = true;
    return std::nullopt;
  }
  if (levels_.size() <= level) levels_.resize(level + 1);
  levels_[level].push_back({number, page->header.prev, page->header.next});
  const std::string name = PageName(number);
  if (page->count == 0 && page->node() && page->header.tail != 0) {
    // No engine writes a node whose only child is its tail; other readers
    // refuse one.
    report_(number, name + " holds no entries: its only child, page " +
                        std::to_string(page->header.tail) +
                        ", is reached through its tail pointer alone");
  } else if (page->count == 0 && number != index_.root_page) {
    report_(number, name + " holds no entries");
  }
  if (!page->node()) {
    CheckLeaf(*page, level);
    if (page->count == 0) return std::nullopt;
    const std::span<const uint8_t> last = leaves_.at(page->first + page->count - 1);
    return EntryBytes(last.begin(), last.end());
  }
  std::optional<EntryBytes> last;
  uint32_t last_child = 0;
  for (size_t i = 0; i < page->count; ++i) {
    const std::span<const uint8_t> e = node_entries.at(i);
    const std::span<const uint8_t> key = e.first(e.size() - kChildSize);
    const uint32_t child = LoadU32BigEndian(e.data() + key.size());
    last_child = child;
    last = Walk(child, level + 1);
    if (failed_) return std::nullopt;
    if (last && !EntryEqual(*last, key)) {
      report_(number, name + "'s entry " + std::to_string(i + 1) + " (" + Hex(key) +
                          ") is not the last entry of its child page " + std::to_string(child) +
                          " (" + Hex(*last) + ")");
    }
  }
  // The real engine reaches the last child through the tail pointer only.
  if (page->header.tail != 0 && (page->count == 0 || page->header.tail != last_child)) {
    std::optional<EntryBytes> tail_last = Walk(page->header.tail, level + 1);
    if (failed_) return std::nullopt;
    if (tail_last) last = tail_last;
  }
  return last;
}

// A leaf's level, its first entry against the leaf before, and its tail.
void IndexWalk::CheckLeaf(const IndexPage& page, uint32_t level) {
  const uint32_t number = page.number;
  if (leaf_level_ && *leaf_level_ != level) {
    report_(number, "leaf " + std::to_string(number) + " is on level " +
                        std::to_string(level + 1) + ", other leaves on level " +
                        std::to_string(*leaf_level_ + 1));
  }
  leaf_level_ = level;
  // Every entry must sort after the one before it in the whole list.
  // Within the page that was just compared: with none out of order
  // there, only the first entry's step from the leaf before is new.
  const size_t end = page.first + page.count;
  const size_t checked_end = page.disorder == 0 ? std::min(end, page.first + 1) : end;
  for (size_t i = page.first; i < checked_end; ++i) {
    if (i > 0 && !EntryLess(leaves_.at(i - 1), leaves_.at(i))) {
      report_(number, PageName(number) +
                          "'s first entry does not sort after the last entry of the leaf "
                          "before it");
    }
  }
  if (page.header.tail != 0) {
    report_(number, "leaf " + std::to_string(number) + " has a tail pointer (" +
                        std::to_string(page.header.tail) + ")");
  }
}

// Each level's pages, left to right, are one prev/next chain.
void IndexWalk::CheckChains() {
  for (size_t level = 0; level < levels_.size(); ++level) {
    const auto& pages = levels_[level];
    for (size_t i = 0; i < pages.size(); ++i) {
      const uint32_t want_prev = i == 0 ? 0 : pages[i - 1].number;
      const uint32_t want_next = i + 1 == pages.size() ? 0 : pages[i + 1].number;
      if (pages[i].prev != want_prev) {
        report_(pages[i].number, PageName(pages[i].number) + " names page " +
                                     std::to_string(pages[i].prev) +
                                     " as the one before it, the tree has " +
                                     std::to_string(want_prev));
      }
      if (pages[i].next != want_next) {
        report_(pages[i].number, PageName(pages[i].number) + " names page " +
                                     std::to_string(pages[i].next) +
                                     " as the one after it, the tree has " +
                                     std::to_string(want_next));
      }
    }
  }
}

}  // namespace layoutfile
