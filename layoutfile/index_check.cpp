#include "layoutfile/index_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <span>
#include <stdexcept>

#include "layoutfile/util/byte_view.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/text_key.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/usage_map.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {
namespace {

// Enough to say what is wrong; a badly damaged index would give thousands.
constexpr size_t kMaxProblems = 100;
// Real trees are three or four levels deep; more means a loop.
constexpr uint32_t kMaxDepth = 16;
constexpr size_t kPointerSize = 4;  // 3-byte page + row, big-endian
constexpr size_t kChildSize = 4;    // node entries: child page, big-endian

using Bytes = std::span<const uint8_t>;

// Most entries are a few bytes long (a flag, a number, the row pointer):
// they are compared and copied a word at a time inline, where a call into
// the library would cost more than the work. Between one and two words'
// worth goes as the first and the last word, overlapping in the middle.

// A word as stored: for equality and copies.
template <class Word>
Word Load(const uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// A word big-endian, so that comparing words compares the bytes in order.
template <class Word>
Word LoadBig(const uint8_t* p) {
  if constexpr (sizeof(Word) == 8) {
    return static_cast<uint64_t>(LoadU32BigEndian(p)) << 32 | LoadU32BigEndian(p + 4);
  } else {
    return LoadU32BigEndian(p);
  }
}

// For sizeof(Word) <= n <= 2 * sizeof(Word). Once the first words are
// equal, the first different byte of the last ones is the first of all.
template <class Word>
int CompareHeadTail(const uint8_t* x, const uint8_t* y, size_t n) {
  Word u = LoadBig<Word>(x);
  Word v = LoadBig<Word>(y);
  if (u == v) {
    u = LoadBig<Word>(x + n - sizeof(Word));
    v = LoadBig<Word>(y + n - sizeof(Word));
  }
  return u < v ? -1 : u > v ? 1 : 0;
}
template <class Word>
bool EqualHeadTail(const uint8_t* x, const uint8_t* y, size_t n) {
  return Load<Word>(x) == Load<Word>(y) &&
         Load<Word>(x + n - sizeof(Word)) == Load<Word>(y + n - sizeof(Word));
}
template <class Word>
void CopyHeadTail(uint8_t* to, const uint8_t* from, size_t n) {
  const Word head = Load<Word>(from);
  const Word tail = Load<Word>(from + n - sizeof(Word));
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof(Word), &tail, sizeof tail);
}

// Byte-string order: the common part byte by byte, then the shorter first.
inline int Compare(Bytes a, Bytes b) {
  const size_t n = std::min(a.size(), b.size());
  const uint8_t* x = a.data();
  const uint8_t* y = b.data();
  int c = 0;
  if (n >= 8) {
    // By words, the last one overlapping the one before where n is no
    // multiple of eight.
    for (size_t i = 0; c == 0 && i < n; i += 8) {
      const size_t at = std::min(i, n - 8);
      const uint64_t u = LoadBig<uint64_t>(x + at);
      const uint64_t v = LoadBig<uint64_t>(y + at);
      c = u < v ? -1 : u > v ? 1 : 0;
    }
  } else if (n >= 4) {
    c = CompareHeadTail<uint32_t>(x, y, n);
  } else {
    for (size_t i = 0; i < n && c == 0; ++i) c = x[i] < y[i] ? -1 : x[i] > y[i] ? 1 : 0;
  }
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

inline bool Less(Bytes a, Bytes b) {
  const size_t n = std::min(a.size(), b.size());
  int c;
  if (n >= 8 && n <= 16) {
    c = CompareHeadTail<uint64_t>(a.data(), b.data(), n);
  } else if (n >= 4 && n < 8) {
    c = CompareHeadTail<uint32_t>(a.data(), b.data(), n);
  } else {
    return Compare(a, b) < 0;
  }
  return c != 0 ? c < 0 : a.size() < b.size();
}

inline bool Equal(Bytes a, Bytes b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16) return EqualHeadTail<uint64_t>(a.data(), b.data(), n);
  if (n >= 4 && n < 8) return EqualHeadTail<uint32_t>(a.data(), b.data(), n);
  return Compare(a, b) == 0;
}

inline void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    CopyHeadTail<uint64_t>(to, from, n);
  } else if (n >= 4) {
    CopyHeadTail<uint32_t>(to, from, n);
  } else if (n >= 2) {
    CopyHeadTail<uint16_t>(to, from, n);
  } else if (n == 1) {
    to[0] = from[0];
  }
}

// Entries packed into one buffer, each with a tag (its page or row): a
// table's worth of separate small vectors would cost an allocation each.
// An entry ends where the next begins, so only its start is kept: 8 bytes
// an entry beside its own (there is one for every row of the table).
class EntryList {
 public:
  void Add(Bytes bytes, uint32_t tag) {
    uint8_t* out = Extend(bytes.size());
    refs_.push_back({static_cast<uint32_t>(out - bytes_.get()), tag});
    CopyBytes(out, bytes.data(), bytes.size());
  }
  // Appends `shared`, then `rest`: an index page stores its entries after
  // the first without the prefix they share with it.
  // Returns the entry, whose bytes stay where they are until the list grows
  // past what Reserve made room for.
  Bytes AddJoined(Bytes shared, Bytes rest, uint32_t tag) {
    const size_t size = shared.size() + rest.size();
    uint8_t* out = Extend(size);
    refs_.push_back({static_cast<uint32_t>(out - bytes_.get()), tag});
    CopyBytes(out, shared.data(), shared.size());
    CopyBytes(out + shared.size(), rest.data(), rest.size());
    return Bytes(out, size);
  }
  // Drops the entries from position `n` on.
  void Truncate(size_t n) {
    if (n >= size()) return;
    used_ = refs_[n].offset;
    refs_.resize(n);
  }
  void Clear() {
    refs_.clear();
    used_ = 0;
  }
  // Room for `entries` entries of `bytes` bytes in all; grows as adding does.
  void Reserve(size_t entries, size_t bytes) {
    if (entries > refs_.capacity()) refs_.reserve(std::max(entries, 2 * refs_.capacity()));
    if (bytes > capacity_) Grow(std::max(bytes, 2 * capacity_));
  }
  size_t bytes() const { return used_; }
  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  Bytes at(size_t i) const {
    const size_t end = i + 1 < refs_.size() ? refs_[i + 1].offset : used_;
    return Bytes(bytes_.get() + refs_[i].offset, end - refs_[i].offset);
  }
  Bytes back() const { return at(size() - 1); }
  uint32_t tag(size_t i) const { return refs_[i].tag; }

  // Positions in the order of their bytes; equal entries keep their order.
  std::vector<size_t> SortedOrder() const {
    std::vector<size_t> order(size());
    std::iota(order.begin(), order.end(), size_t{0});
    auto less = [this](size_t a, size_t b) { return Less(at(a), at(b)); };
    if (std::is_sorted(order.begin(), order.end(), less)) return order;
    // Sorted by the first eight bytes as one number, the rest only on a tie.
    struct Keyed {
      uint64_t head;
      size_t at;
    };
    std::vector<Keyed> keyed(size());
    for (size_t i = 0; i < size(); ++i) {
      const Bytes e = at(i);
      uint64_t head = 0;
      for (size_t j = 0; j < 8; ++j) head = head << 8 | (j < e.size() ? e[j] : 0);
      keyed[i] = {head, i};
    }
    // The heads by radix, a byte a pass from the last, skipping bytes that
    // every entry shares (an index's flag byte, the high bytes of its keys).
    // Each pass is stable, so equal heads stay in position order.
    std::vector<Keyed> spare(size());
    for (int shift = 0; shift < 64; shift += 8) {
      std::array<size_t, 257> start{};
      for (const Keyed& k : keyed) ++start[((k.head >> shift) & 0xFF) + 1];
      if (std::find(start.begin() + 1, start.end(), size()) != start.end()) continue;
      for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      for (const Keyed& k : keyed) spare[start[(k.head >> shift) & 0xFF]++] = k;
      keyed.swap(spare);
    }
    // Runs of one head by the bytes after it; equal entries keep their order.
    for (size_t i = 0; i < keyed.size();) {
      size_t j = i + 1;
      while (j < keyed.size() && keyed[j].head == keyed[i].head) ++j;
      if (j - i > 1) {
        std::stable_sort(keyed.begin() + static_cast<long>(i), keyed.begin() + static_cast<long>(j),
                         [&](const Keyed& a, const Keyed& b) { return Less(at(a.at), at(b.at)); });
      }
      i = j;
    }
    for (size_t i = 0; i < size(); ++i) order[i] = keyed[i].at;
    return order;
  }

 private:
  // Room for `n` more bytes, not cleared: the caller fills them.
  uint8_t* Extend(size_t n) {
    // Offsets are 32 bits; no sound index comes near (only a hostile file
    // whose pages repeat long shared prefixes could).
    if (n > kMaxBytes - used_) throw std::length_error("the index's entries exceed 4 GiB");
    if (n > capacity_ - used_) Grow(std::max({used_ + n, 2 * capacity_, size_t{4096}}));
    uint8_t* out = bytes_.get() + used_;
    used_ += n;
    return out;
  }
  void Grow(size_t capacity) {
    auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (used_) std::memcpy(bigger.get(), bytes_.get(), used_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }

  static constexpr size_t kMaxBytes = UINT32_MAX;
  struct Ref {
    uint32_t offset;
    uint32_t tag;
  };
  std::vector<Ref> refs_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

std::string Hex(Bytes e) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < e.size() && i < 24; ++i) {
    if (i) out += ' ';
    out += digits[e[i] >> 4];
    out += digits[e[i] & 15];
  }
  if (e.size() > 24) out += " ...";
  return out;
}

std::string Slot(uint32_t pg_row) {
  return "page " + std::to_string(PageOf(pg_row)) + " row " + std::to_string(RowOf(pg_row));
}

// The data row an entry points at, as a pg_row.
uint32_t PointerOf(Bytes entry, size_t tail) {
  // Three bytes of page and one of row, big-endian: a pg_row as it stands.
  return LoadU32BigEndian(entry.data() + entry.size() - tail - kPointerSize);
}

// One index page's header, and where its entries went.
struct IndexPage {
  uint32_t number = 0;
  bool node = false;
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t tail = 0;
  // Its entries in the list they went to (see ReadIndexPage).
  size_t first = 0;
  size_t count = 0;
  size_t disorder = 0;  // neighbouring entries of the page out of order
};

// The leaf entries by row pointer, for matching the rows to them as a scan
// meets the rows: in ascending pointer order, mostly, so each is found a
// step or two past the last one, in memory read in order. (A hash of the
// pointers cost a cache miss or two a row.)
class PointerIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // False when two entries have the same pointer.
  bool Build(const EntryList& entries) {
    const size_t n = entries.size();
    sorted_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      sorted_[i] = {PointerOf(entries.at(i), 0), static_cast<uint32_t>(i)};
    }
    SortByPointer();
    for (size_t i = 1; i < n; ++i) {
      if (sorted_[i].pointer == sorted_[i - 1].pointer) return false;
    }
    cursor_ = 0;
    return true;
  }
  // The place in pointer order of the entry with `pointer`, or kNone.
  size_t Find(uint32_t pointer) {
    const auto below = [](const Ref& r, uint32_t p) { return r.pointer < p; };
    if (sorted_.empty()) return kNone;
    if (cursor_ >= sorted_.size() || sorted_[cursor_].pointer > pointer) cursor_ = 0;
    if (sorted_[cursor_].pointer != pointer) {
      cursor_ = static_cast<size_t>(
          std::lower_bound(sorted_.begin() + static_cast<std::ptrdiff_t>(cursor_), sorted_.end(),
                           pointer, below) -
          sorted_.begin());
    }
    if (cursor_ >= sorted_.size() || sorted_[cursor_].pointer != pointer) return kNone;
    return cursor_++;
  }
  // The entry's position in the list Build was given.
  size_t EntryAt(size_t place) const { return sorted_[place].entry; }
  size_t size() const { return sorted_.size(); }

 private:
  struct Ref {
    uint32_t pointer;
    uint32_t entry;
  };
  // By radix, 11 bits at a time from the lowest (two passes for a file of
  // up to 8,192 pages); digits all pointers share are passed over.
  void SortByPointer() {
    constexpr int kBits = 11;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    std::vector<Ref> other(sorted_.size());
    std::vector<size_t> count(kMask + 2);
    for (int shift = 0; shift < 32; shift += kBits) {
      std::fill(count.begin(), count.end(), 0);
      for (const Ref& r : sorted_) ++count[((r.pointer >> shift) & kMask) + 1];
      if (std::find(count.begin() + 1, count.end(), sorted_.size()) != count.end()) continue;
      for (size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
      for (const Ref& r : sorted_) other[count[(r.pointer >> shift) & kMask]++] = r;
      sorted_.swap(other);
    }
  }
  std::vector<Ref> sorted_;
  size_t cursor_ = 0;
};

class Checker {
 public:
  Checker(const Database& db, const TableDef& table, size_t real_index, IndexCheck& out,
          const KnownColumn* known)
      : db_(db), pager_(db.pager()), f_(db.format()), table_(table),
        index_(table.real_indexes.at(real_index)), out_(out), known_(known) {}

  void Run() {
    out_.root_page = index_.root_page;
    std::set<uint32_t> listed;
    try {
      const std::vector<uint32_t> map = ReadUsageMap(pager_, index_.usage_map);
      listed.insert(map.begin(), map.end());
    } catch (const Error& e) {
      Problem(0, "its usage map cannot be read: " + e.text());
      listed_ok_ = false;
    }
    // A sound index lists about one entry a row: room for them up front
    // rather than the list doubling (and copying) its way there. The stored
    // row count is only a hint, bounded by what the file could hold.
    const uint64_t bound = static_cast<uint64_t>(pager_.page_count()) * f_.page_size / 8;
    const size_t rows = static_cast<size_t>(std::min<uint64_t>(table_.num_rows, bound));
    leaf_entries_.Reserve(rows, rows * (index_.columns.size() * 5 + kPointerSize + 1));
    Walk(index_.root_page, 0);
    if (!walk_failed_) CheckChains();
    if (listed_ok_) {
      for (uint32_t p : reached_) {
        if (!listed.count(p)) Problem(p, "index page " + std::to_string(p) + " is not listed in the index's usage map");
      }
    }
    out_.page_count = static_cast<uint32_t>(reached_.size());
    out_.depth = static_cast<uint32_t>(levels_.size());
    out_.entries = leaf_entries_.size();
    CompareWithRows();
  }

 private:
  void Problem(uint32_t page, std::string what) {
    if (out_.problems.size() == kMaxProblems) {
      ++dropped_;
      return;
    }
    out_.problems.push_back({out_.table, out_.index, page, std::move(what)});
  }

 public:
  size_t dropped_ = 0;

 private:
  // Reads and checks one page's header and entries; nullopt when unusable.
  // The entries are appended whole, a node's to `nodes`, a leaf's straight
  // to the list of all leaf entries (copying them there one by one cost as
  // much as the rest of the walk), and taken off again when the page is
  // unusable.
  std::optional<IndexPage> ReadIndexPage(uint32_t number, EntryList& nodes) {
    std::shared_ptr<const Page> page;
    try {
      page = pager_.ReadInPlace(number);
    } catch (const Error& e) {
      Problem(number, "index page " + std::to_string(number) + " cannot be read: " + e.text());
      return std::nullopt;
    }
    const std::span<const uint8_t> bytes = page->data();
    const ByteView v = page->view();
    const uint8_t type = v.U8(0);
    const std::string name = "index page " + std::to_string(number);
    if (type != page_type::kIndexNode && type != page_type::kIndexLeaf) {
      Problem(number, name + " has page type " + std::to_string(type) +
                          ", not that of an index node (3) or leaf (4)");
      return std::nullopt;
    }
    IndexPage p;
    p.number = number;
    p.node = type == page_type::kIndexNode;
    p.prev = v.U32(f_.idx_prev_page);
    p.next = v.U32(f_.idx_next_page);
    p.tail = v.U32(f_.idx_tail_page);
    if (v.U32(4) != table_.tdef_page) {
      Problem(number, name + " belongs to the table at page " + std::to_string(v.U32(4)) +
                          ", not to this one (page " + std::to_string(table_.tdef_page) + ")");
    }
    const uint32_t prefix =
        f_.idx_prefix_len_size == 1 ? v.U8(f_.idx_prefix_len) : v.U16(f_.idx_prefix_len);
    // Entry ends from the bitmap: strictly rising, inside the page.
    const IndexEntryEnds ends = ReadIndexEntryEnds(bytes, f_);
    if (ends.bad) {
      Problem(number, name + "'s entry bitmap marks an entry end at " + std::to_string(*ends.bad) +
                          ", outside the page or before the entry begins");
    }
    const uint32_t used_end = ends.ends.empty() ? f_.idx_entries_start : ends.ends.back();
    if (!ends.bad && v.U16(2) != f_.page_size - used_end) {
      Problem(number, name + " records " + std::to_string(v.U16(2)) +
                          " bytes of free space, but its entries leave " +
                          std::to_string(f_.page_size - used_end));
    }
    EntryList& into = p.node ? nodes : leaf_entries_;
    const uint32_t tag = p.node ? 0 : number;
    p.first = into.size();
    const size_t min_size =
        index_.columns.size() + kPointerSize + (p.node ? kChildSize : 0);
    const std::vector<uint32_t>& stored_ends = ends.ends;
    if (!stored_ends.empty()) {
      // Room for the page's entries made whole, so that none moves while
      // they are added: the first entry and the previous one are kept.
      const size_t first_size = stored_ends[0] - f_.idx_entries_start;
      into.Reserve(into.size() + stored_ends.size(),
                   into.bytes() + (stored_ends.back() - f_.idx_entries_start) +
                       (stored_ends.size() - 1) * std::min<size_t>(prefix, first_size));
    }
    uint32_t start = f_.idx_entries_start;
    Bytes first;
    Bytes prev;
    for (size_t i = 0; i < stored_ends.size(); ++i) {
      const uint32_t end = stored_ends[i];
      const Bytes stored(bytes.data() + start, end - start);
      start = end;
      const size_t shared = i > 0 ? prefix : 0;
      if (i > 0 && prefix > first.size()) {
        Problem(number, name + "'s shared prefix (" + std::to_string(prefix) +
                            " bytes) is longer than its first entry");
        into.Truncate(p.first);
        return std::nullopt;
      }
      if (shared + stored.size() < min_size) {
        Problem(number, name + "'s entry " + std::to_string(i + 1) + " is only " +
                            std::to_string(shared + stored.size()) + " bytes long");
        into.Truncate(p.first);
        return std::nullopt;
      }
      const Bytes entry = into.AddJoined(first.first(shared), stored, tag);
      if (i == 0) first = entry;
      if (i > 0 && !Less(prev, entry)) {
        Problem(number, name + "'s entries " + std::to_string(i) + " and " +
                            std::to_string(i + 1) + " are out of order");
        ++p.disorder;
      }
      prev = entry;
    }
    p.count = ends.ends.size();
    if (p.count > 0 && prefix > into.at(p.first).size()) {
      Problem(number, name + "'s shared prefix is longer than its first entry");
    }
    return p;
  }

  // Visits the subtree at `number` on `level`; returns its last leaf entry.
  std::optional<EntryBytes> Walk(uint32_t number, uint32_t level) {
    if (level >= kMaxDepth) {
      Problem(number, "the index is deeper than " + std::to_string(kMaxDepth) + " levels");
      walk_failed_ = true;
      return std::nullopt;
    }
    if (!reached_.insert(number).second) {
      Problem(number, "index page " + std::to_string(number) + " is reached twice in the tree");
      walk_failed_ = true;
      return std::nullopt;
    }
    EntryList node_entries;  // this page's, if it is a node: the walk below adds leaves
    std::optional<IndexPage> page = ReadIndexPage(number, node_entries);
    if (!page) {
      walk_failed_ = true;
      return std::nullopt;
    }
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level].push_back({number, page->prev, page->next});
    const std::string name = "index page " + std::to_string(number);
    if (page->count == 0 && number != index_.root_page) {
      Problem(number, name + " holds no entries");
    }
    if (!page->node) {
      if (leaf_level_ && *leaf_level_ != level) {
        Problem(number, "leaf " + std::to_string(number) + " is on level " +
                            std::to_string(level + 1) + ", other leaves on level " +
                            std::to_string(*leaf_level_ + 1));
      }
      leaf_level_ = level;
      // Every entry must sort after the one before it in the whole list.
      // Within the page that was just compared: with none out of order
      // there, only the first entry's step from the leaf before is new.
      const size_t end = page->first + page->count;
      const size_t checked_end = page->disorder == 0 ? std::min(end, page->first + 1) : end;
      for (size_t i = page->first; i < checked_end; ++i) {
        if (i > 0 && !Less(leaf_entries_.at(i - 1), leaf_entries_.at(i))) {
          Problem(number, name + "'s first entry does not sort after the last entry of the leaf "
                                 "before it");
        }
      }
      if (page->tail != 0) {
        Problem(number, "leaf " + std::to_string(number) + " has a tail pointer (" +
                            std::to_string(page->tail) + ")");
      }
      if (page->count == 0) return std::nullopt;
      const Bytes last = leaf_entries_.at(end - 1);
      return EntryBytes(last.begin(), last.end());
    }
    std::optional<EntryBytes> last;
    uint32_t last_child = 0;
    for (size_t i = 0; i < page->count; ++i) {
      const Bytes e = node_entries.at(i);
      const Bytes key = e.first(e.size() - kChildSize);
      const uint32_t child = LoadU32BigEndian(e.data() + key.size());
      last_child = child;
      last = Walk(child, level + 1);
      if (walk_failed_) return std::nullopt;
      if (last && !Equal(*last, key)) {
        Problem(number, name + "'s entry " + std::to_string(i + 1) + " (" + Hex(key) +
                            ") is not the last entry of its child page " + std::to_string(child) +
                            " (" + Hex(*last) + ")");
      }
    }
    // The real engine reaches the last child through the tail pointer only.
    if (page->tail != 0 && (page->count == 0 || page->tail != last_child)) {
      std::optional<EntryBytes> tail_last = Walk(page->tail, level + 1);
      if (walk_failed_) return std::nullopt;
      if (tail_last) last = tail_last;
    }
    return last;
  }

  // Each level's pages, left to right, are one prev/next chain.
  void CheckChains() {
    for (size_t level = 0; level < levels_.size(); ++level) {
      const auto& pages = levels_[level];
      for (size_t i = 0; i < pages.size(); ++i) {
        const uint32_t want_prev = i == 0 ? 0 : pages[i - 1].number;
        const uint32_t want_next = i + 1 == pages.size() ? 0 : pages[i + 1].number;
        if (pages[i].prev != want_prev) {
          Problem(pages[i].number, "index page " + std::to_string(pages[i].number) +
                                       " names page " + std::to_string(pages[i].prev) +
                                       " as the one before it, the tree has " +
                                       std::to_string(want_prev));
        }
        if (pages[i].next != want_next) {
          Problem(pages[i].number, "index page " + std::to_string(pages[i].number) +
                                       " names page " + std::to_string(pages[i].next) +
                                       " as the one after it, the tree has " +
                                       std::to_string(want_next));
        }
      }
    }
  }

  // Every live row has exactly its entry, and every entry belongs to a row.
  void CompareWithRows() {
    std::vector<const Column*> key_columns;
    for (const IndexColumn& ic : index_.columns) {
      const Column* col = nullptr;
      for (const Column& c : table_.columns) {
        if (c.number == ic.column_number) col = &c;
      }
      if (!col) {
        Problem(0, "a key column (number " + std::to_string(ic.column_number) +
                       ") is not in the table");
        return;
      }
      key_columns.push_back(col);
    }
    const bool ignore_nulls = (index_.flags & index_flag::kIgnoreNulls) != 0;
    const std::optional<std::vector<NumberKey>> numbers = NumberKeys(key_columns);
    if (numbers && !walk_failed_) {
      // The leaves by pointer, sorted once for both ways of matching them.
      LeafMatch match(leaf_entries_);
      if (known_ && known_->rows && numbers->size() == 1 &&
          numbers->front().column == known_->column) {
        if (KnownRowsMatchLeaves(numbers->front(), ignore_nulls, match)) {
          out_.rows_from_scan = true;
          CheckUniqueKeys();
          return;
        }
        null_keys_.clear();
        match.Restart();
      }
      if (RowsMatchLeaves(*numbers, ignore_nulls, match)) {
        CheckUniqueKeys();
        return;
      }
    }
    // Something differs (or cannot be vouched for that way): both lists in
    // full, so that every difference can be told.
    null_keys_.clear();
    const std::string where = "'" + out_.index + "' of table '" + table_.name + "' in '" +
                              db_.name() + "'";
    // Expected entries (or, without key encoding, row pointers) with their rows.
    EntryList expected;
    // A sound index holds as many entries as the table has rows.
    expected.Reserve(leaf_entries_.size(), leaf_entries_.bytes());
    std::vector<uint32_t> pointers;  // of the rows the index must list
    EntryBytes entry;
    std::vector<Value> values(key_columns.size());
    std::vector<ColumnRef> key_refs;
    for (const Column* c : key_columns) key_refs.emplace_back(*c);
    std::vector<uint8_t> encoded(key_columns.size() * kMaxNumberKeySize + kPointerSize);
    ScanRows(pager_, table_, [&](const ScannedRow& row) {
      if (numbers) {
        bool all_null = true;
        bool any_null = false;
        const size_t size = EncodeNumberKeys(*numbers, row, encoded.data(), all_null, any_null);
        if (ignore_nulls && all_null) return;
        const uint32_t slot = MakePgRow(row.id.page, row.id.row);
        if (any_null && index_.unique()) null_keys_.push_back(slot);
        pointers.push_back(slot);
        expected.Add(Bytes(encoded.data(), size), slot);
        return;
      }
      bool all_null = true;
      for (size_t k = 0; k < key_columns.size(); ++k) {
        values[k] = DecodeValue(pager_, *key_columns[k], *row.page, row.cracked.Slice(key_refs[k]));
        all_null = all_null && values[k].IsNull();
      }
      if (ignore_nulls && all_null) return;
      const uint32_t slot = MakePgRow(row.id.page, row.id.row);
      if (index_.unique()) {
        for (const Value& v : values) {
          if (v.IsNull()) null_keys_.push_back(slot);  // a unique index may hold many of these
        }
      }
      pointers.push_back(slot);
      if (!out_.keys_compared) return;
      try {
        entry.clear();
        AppendIndexEntry(table_, index_, values, row.id.page, row.id.row, where, entry);
        expected.Add(entry, slot);
      } catch (const Error& e) {
        if (e.code() != ErrorCode::kIndexUnsupported) throw;
        out_.keys_compared = false;
        std::string types;
        for (size_t k = 0; k < key_columns.size(); ++k) {
          const Column* c = key_columns[k];
          if (col_type::IsWholeNumber(c->type)) continue;
          std::string why;
          if (c->type == col_type::kText) {
            // Text keys are known for the characters of page names only.
            const auto problem = values[k].IsNull()
                                     ? std::nullopt
                                     : TextKeyProblem(db_.version(), *c, values[k].s);
            if (!problem) continue;
            why = " (the text at " + Slot(slot) + " " + *problem + ")";
          }
          if (!types.empty()) types += ", ";
          types += std::string(ColumnTypeName(c->type)) + " field '" + c->name + "'" + why;
        }
        out_.keys_unchecked = "keys of its " + types +
                              " are not compared with the rows; its tree, order and row "
                              "pointers are";
        expected.Clear();
      }
    });

    if (walk_failed_) return;  // entries that could not be reached would all show as missing
    if (out_.keys_compared) {
      // Both lists in key order, walked side by side; what is wrong is then
      // told in tree order, the missing entries in key order.
      enum class State : uint8_t { kMatched, kNoRow, kTwice };
      std::vector<State> state(leaf_entries_.size(), State::kNoRow);
      std::vector<size_t> missing;
      const std::vector<size_t> want = expected.SortedOrder();
      const std::vector<size_t> have = leaf_entries_.SortedOrder();
      size_t w = 0;
      for (size_t h = 0; h < have.size(); ++h) {
        const Bytes entry = leaf_entries_.at(have[h]);
        if (h > 0 && Equal(entry, leaf_entries_.at(have[h - 1]))) {
          state[have[h]] = state[have[h - 1]] == State::kNoRow ? State::kNoRow : State::kTwice;
          continue;
        }
        while (w < want.size() && Less(expected.at(want[w]), entry)) missing.push_back(want[w++]);
        if (w < want.size() && Equal(expected.at(want[w]), entry)) {
          state[have[h]] = State::kMatched;
          ++w;
        }
      }
      while (w < want.size()) missing.push_back(want[w++]);
      for (size_t i = 0; i < leaf_entries_.size(); ++i) {
        const Bytes entry = leaf_entries_.at(i);
        const uint32_t page = leaf_entries_.tag(i);
        if (state[i] == State::kNoRow) {
          Problem(page, "leaf " + std::to_string(page) + " holds an entry (" + Hex(entry) +
                            ") for " + Slot(PointerOf(entry, 0)) +
                            " that matches no row's key there");
        } else if (state[i] == State::kTwice) {
          Problem(page, "leaf " + std::to_string(page) + " holds the entry for " +
                            Slot(PointerOf(entry, 0)) + " twice");
        }
      }
      for (size_t m : missing) {
        Problem(0, "the row at " + Slot(expected.tag(m)) + " has no entry (" +
                       Hex(expected.at(m)) + ")");
      }
    } else {
      std::map<uint32_t, int> expected_pointers;
      for (uint32_t slot : pointers) ++expected_pointers[slot];
      std::map<uint32_t, int> found;
      for (size_t i = 0; i < leaf_entries_.size(); ++i) ++found[PointerOf(leaf_entries_.at(i), 0)];
      for (const auto& [slot, n] : found) {
        const auto it = expected_pointers.find(slot);
        if (it == expected_pointers.end()) {
          Problem(0, "an entry points at " + Slot(slot) + ", which holds no row of the table");
        } else if (n != it->second) {
          Problem(0, "the row at " + Slot(slot) + " has " + std::to_string(n) + " entries");
        }
      }
      for (const auto& [slot, n] : expected_pointers) {
        if (!found.count(slot)) Problem(0, "the row at " + Slot(slot) + " has no entry");
      }
    }
    CheckUniqueKeys();
  }

  // No two neighbouring entries of a unique index have one key, unless null.
  void CheckUniqueKeys() {
    if (index_.unique()) {
      std::sort(null_keys_.begin(), null_keys_.end());
      for (size_t i = 1; i < leaf_entries_.size(); ++i) {
        const Bytes a = leaf_entries_.at(i - 1);
        const Bytes b = leaf_entries_.at(i);
        if (NullKey(PointerOf(a, 0)) || NullKey(PointerOf(b, 0))) continue;
        if (a.size() == b.size() &&
            std::equal(a.begin(), a.end() - kPointerSize, b.begin())) {
          Problem(leaf_entries_.tag(i), "the unique index holds one key for both " +
                                               Slot(PointerOf(a, 0)) + " and " +
                                               Slot(PointerOf(b, 0)));
        }
      }
    }
  }

  bool NullKey(uint32_t slot) const {
    return std::binary_search(null_keys_.begin(), null_keys_.end(), slot);
  }

  // A key column whose entry bytes come straight from the row's: a fixed
  // whole number, encoded as AppendIndexEntry encodes its Value.
  struct NumberKey {
    const Column* column;
    ColumnRef ref;
    uint32_t width;  // of the number
    uint32_t sign;   // the bit flipped so that negative numbers sort first
    bool ascending;
  };
  static constexpr size_t kMaxNumberKeySize = 5;  // flag and a Long

  // The key columns as NumberKeys; nullopt when one is of another kind.
  std::optional<std::vector<NumberKey>> NumberKeys(const std::vector<const Column*>& columns) const {
    std::vector<NumberKey> out;
    for (size_t k = 0; k < columns.size(); ++k) {
      const Column& c = *columns[k];
      uint32_t width = 0;
      uint32_t sign = 0;
      switch (c.type) {
        case col_type::kByte: width = 1; break;
        case col_type::kInteger: width = 2; sign = 0x8000; break;
        case col_type::kLong: width = 4; sign = 0x80000000u; break;
        default: return std::nullopt;
      }
      if (!c.fixed()) return std::nullopt;
      out.push_back({&c, ColumnRef(c), width, sign, index_.columns[k].ascending});
    }
    return out;
  }

  // ScanRows for RowsMatchLeaves, giving each row's expected entry: the
  // same rows in the same order, with the same errors. The common row (the
  // one CrackPlainRow takes) has its keys read here, in the loop; every
  // other row is cracked and read as a scan does.
  template <class Take>
  void ScanKeyRows(const std::vector<NumberKey>& keys, uint8_t* encoded, Take&& take) const {
    const FormatConstants& f = pager_.format();
    const std::string role = "data page of table '" + table_.name + "':";
    ScannedRow out;
    std::shared_ptr<const Page> overflow;
    for (uint32_t number : ReadUsageMap(pager_, table_.usage_map)) {
      const std::shared_ptr<const Page> page =
          scan_detail::ReadDataPage(pager_, table_, number, role);
      const uint32_t rows = RowCount(pager_, *page);
      const std::span<const uint8_t> bytes = page->data();
      // RowCount found the offset table inside the page.
      const bool whole = bytes.size() >= f.page_size;
      const uint32_t table_end = f.data_row_table + 2 * rows;
      for (uint32_t r = 0; r < rows; ++r) {
        bool all_null = true;
        bool any_null = false;
        size_t size = 0;
        if (whole) {
          const uint16_t entry = LoadU16(bytes.data() + f.data_row_table + 2 * r);
          const uint32_t start = entry & row_flag::kOffsetMask;
          const uint32_t end =
              r == 0 ? f.page_size
                     : LoadU16(bytes.data() + f.data_row_table + 2 * (r - 1)) & row_flag::kOffsetMask;
          // What ReadRowSlot lets through; anything else it reports, below.
          const bool sane = (entry & row_flag::kFlagMask) == row_flag::kDeleted ||
                            (start <= end && end <= f.page_size && start >= table_end);
          if (sane && IsDeletedOrRelocated(entry)) continue;
          if (sane && (entry & row_flag::kFlagMask) == 0) {
            size = EncodePlainRow(f, keys, bytes.data() + start, end - start, encoded, all_null,
                                  any_null);
          }
        }
        if (size == 0) {  // as ScanRows does it
          if (!scan_detail::ReadRow(pager_, table_, *page, number, r, rows, role, out, overflow)) {
            continue;
          }
          all_null = true;
          any_null = false;
          size = EncodeNumberKeys(keys, out, encoded, all_null, any_null);
          overflow.reset();
        } else {
          size += AppendPointer(number, r, encoded + size);
        }
        take(number, r, Bytes(encoded, size), all_null, any_null);
      }
    }
  }

  // The row's pointer as an entry ends with it: three bytes of page, one of
  // row, big-endian.
  static size_t AppendPointer(uint32_t page, uint32_t row, uint8_t* out) {
    const uint32_t pointer = (page & 0xFFFFFF) << 8 | (row & 0xFF);
    const uint8_t bytes[kPointerSize] = {static_cast<uint8_t>(pointer >> 24),
                                         static_cast<uint8_t>(pointer >> 16),
                                         static_cast<uint8_t>(pointer >> 8),
                                         static_cast<uint8_t>(pointer)};
    std::memcpy(out, bytes, kPointerSize);
    return kPointerSize;
  }

  // The keys of the `len` bytes of a row at `row` as CrackPlainRow and
  // CrackedRow::Slice find them, encoded into `out` without the pointer;
  // 0 when CrackPlainRow would not take the row (or there are no keys).
  size_t EncodePlainRow(const FormatConstants& f, const std::vector<NumberKey>& keys,
                        const uint8_t* row, uint32_t len, uint8_t* out, bool& all_null,
                        bool& any_null) const {
    const uint32_t cc = f.row_count_size;
    if (len < 2 || (f.version != JetVersion::kJet4 && len > 256)) return 0;
    const uint32_t nc = cc == 1 ? row[0] : LoadU16(row);
    const uint32_t nb = (nc + 7) / 8;
    if (cc + nb > len) return 0;
    const uint32_t mask_at = len - nb;
    uint32_t fixed_end = mask_at;
    if (table_.num_var_cols > 0) {
      if (f.version == JetVersion::kJet4) {
        if (mask_at < 4) return 0;
        const uint32_t nv = LoadU16(row + mask_at - 2);
        if (4 + 2 * nv > mask_at) return 0;
        fixed_end = LoadU16(row + mask_at - 4);
      } else {
        if (mask_at < 2) return 0;
        const uint32_t nv = row[mask_at - 1];
        if (mask_at < 2 + nv) return 0;
        fixed_end = row[mask_at - 2];
      }
      if (fixed_end > len) return 0;
    }
    size_t n = 0;
    for (const NumberKey& k : keys) {
      const uint32_t at = cc + k.ref.fixed_offset;
      if (k.ref.number >= nc || at + k.width > fixed_end ||
          !((row[mask_at + k.ref.number / 8] >> (k.ref.number % 8)) & 1)) {
        out[n++] = k.ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull;
        any_null = true;
        continue;
      }
      all_null = false;
      n += EncodeNumber(k, row + at, out + n);
    }
    return n;
  }

  // Writes a key's flag and number (its bytes at `at`) and returns their
  // size; may write up to kMaxNumberKeySize bytes.
  static size_t EncodeNumber(const NumberKey& k, const uint8_t* at, uint8_t* out) {
    return EncodeBits(k, k.width == 4 ? LoadU32(at) : k.width == 2 ? LoadU16(at) : at[0], out);
  }
  static size_t EncodeBits(const NumberKey& k, uint32_t bits, uint8_t* out) {
    // Big-endian from the top byte down, inverted for a descending column.
    bits = (bits ^ k.sign) << (32 - 8 * k.width);
    if (!k.ascending) bits = ~bits;
    out[0] = k.ascending ? index_entry::kAscending : index_entry::kDescending;
    out[1] = static_cast<uint8_t>(bits >> 24);
    out[2] = static_cast<uint8_t>(bits >> 16);
    out[3] = static_cast<uint8_t>(bits >> 8);
    out[4] = static_cast<uint8_t>(bits);
    return 1 + k.width;  // the bytes past the number are written over next
  }

  // A number the fast path cannot read from the page: the decoder says
  // what is wrong with it.
  uint32_t DecodedBits(const NumberKey& k, const ScannedRow& row, const ColumnSlice& s) const {
    return static_cast<uint32_t>(DecodeValue(pager_, *k.column, *row.page, s).i);
  }

  // Writes the expected entry of `row` to `out` (kMaxNumberKeySize bytes a
  // key and the pointer) and returns its size.
  size_t EncodeNumberKeys(const std::vector<NumberKey>& keys, const ScannedRow& row, uint8_t* out,
                          bool& all_null, bool& any_null) const {
    const std::span<const uint8_t> bytes = row.page->data();
    size_t n = 0;
    for (const NumberKey& k : keys) {
      const ColumnSlice s = row.cracked.Slice(k.ref);
      if (!s.present) {
        out[n++] = k.ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull;
        any_null = true;
        continue;
      }
      all_null = false;
      if (s.offset <= bytes.size() && k.width <= bytes.size() - s.offset) {
        n += EncodeNumber(k, bytes.data() + s.offset, out + n);
      } else {
        n += EncodeBits(k, DecodedBits(k, row, s), out + n);
      }
    }
    n += AppendPointer(row.id.page, row.id.row, out + n);
    return n;
  }

  // Each row's expected entry, met in scan order, is the leaf entry its
  // pointer names, and every leaf entry is met once (see RowsMatchLeaves).
  class LeafMatch {
   public:
    explicit LeafMatch(const EntryList& leaves) : leaves_(leaves) {
      built_ = index_.Build(leaves);
      Restart();
    }
    // Every entry unmet again, for matching other rows to the same leaves.
    void Restart() {
      usable_ = built_;
      met_.assign(index_.size(), 0);  // by place in pointer order
      matched_ = 0;
    }
    bool usable() const { return usable_; }
    void Fail() { usable_ = false; }
    void Take(Bytes entry) {
      if (!usable_) return;
      const size_t at = index_.Find(PointerOf(entry, 0));
      if (at == PointerIndex::kNone || met_[at] || !Equal(entry, leaves_.at(index_.EntryAt(at)))) {
        usable_ = false;
        return;
      }
      met_[at] = 1;
      ++matched_;
    }
    bool AllMatched() const { return usable_ && matched_ == leaves_.size(); }

   private:
    const EntryList& leaves_;
    PointerIndex index_;
    std::vector<uint8_t> met_;
    size_t matched_ = 0;
    bool built_ = false;  // no two entries share a pointer
    bool usable_ = false;
  };

  // Whether each row's expected entry is the leaf entry its pointer names,
  // and every leaf entry is met once. Then both lists hold the same entries,
  // and the comparison in key order would find nothing wrong: a healthy
  // index is vouched for as the rows are scanned, with no list of expected
  // entries and no sorting. Leaves whose pointers are alike, or rows whose
  // pointers are, are not vouched for. Fills null_keys_.
  bool RowsMatchLeaves(const std::vector<NumberKey>& keys, bool ignore_nulls, LeafMatch& match) {
    std::vector<uint8_t> encoded(keys.size() * kMaxNumberKeySize + kPointerSize);
    ScanKeyRows(
        keys, encoded.data(),
        [&](uint32_t page, uint32_t row, Bytes entry, bool all_null, bool any_null) {
          if (ignore_nulls && all_null) return;
          if (any_null && index_.unique()) null_keys_.push_back(MakePgRow(page, row));
          match.Take(entry);  // the rest of a failed match only for the scan's errors and null keys
        });
    return match.AllMatched();
  }

  // The same for an index over one whole-number column, with the rows as an
  // earlier scan read them (KnownColumn) instead of reading them again.
  bool KnownRowsMatchLeaves(const NumberKey& key, bool ignore_nulls, LeafMatch& match) {
    if (!match.usable()) return false;
    uint8_t encoded[kMaxNumberKeySize + kPointerSize];
    const int64_t low = key.width == 1 ? 0 : -static_cast<int64_t>(key.sign);
    const int64_t high = key.width == 1 ? 0xFF : static_cast<int64_t>(key.sign) - 1;
    const uint32_t mask = key.width == 4 ? 0xFFFFFFFFu : (1u << (8 * key.width)) - 1;
    const bool complete = known_->rows([&](std::span<const KnownRow> rows) {
      for (const KnownRow& r : rows) {
        if (!match.usable()) return;
        size_t size = 0;
        if (r.null) {
          if (ignore_nulls) continue;
          if (index_.unique()) null_keys_.push_back(MakePgRow(r.page, r.row));
          encoded[size++] = key.ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull;
        } else if (r.value < low || r.value > high) {
          match.Fail();  // no value the column holds
          return;
        } else {
          size = EncodeBits(key, static_cast<uint32_t>(r.value) & mask, encoded);
        }
        size += AppendPointer(r.page, r.row, encoded + size);
        match.Take(Bytes(encoded, size));
      }
    });
    return complete && match.AllMatched();
  }

  struct LevelPage {
    uint32_t number;
    uint32_t prev;
    uint32_t next;
  };

  const Database& db_;
  const Pager& pager_;
  const FormatConstants& f_;
  const TableDef& table_;
  const RealIndex& index_;
  IndexCheck& out_;
  bool listed_ok_ = true;
  bool walk_failed_ = false;
  std::set<uint32_t> reached_;
  const KnownColumn* known_;
  std::vector<uint32_t> null_keys_;  // of a unique index: rows with a null key column, sorted
  std::vector<std::vector<LevelPage>> levels_;
  std::optional<uint32_t> leaf_level_;
  EntryList leaf_entries_;  // in tree order, tagged with their page
};

}  // namespace

std::string RealIndexName(const TableDef& table, size_t real_index) {
  std::string out;
  for (const LogicalIndex& li : table.indexes) {
    if (li.real_index != real_index) continue;
    if (!out.empty()) out += ", ";
    out += li.name;
  }
  return out.empty() ? "real index " + std::to_string(real_index) : out;
}

IndexCheck CheckIndex(const Database& db, const TableDef& table, size_t real_index,
                      const KnownColumn* known) {
  IndexCheck out;
  out.table = table.name;
  out.index = RealIndexName(table, real_index);
  out.real_index = static_cast<uint32_t>(real_index);
  Checker checker(db, table, real_index, out, known);
  checker.Run();
  if (checker.dropped_ > 0) {
    out.problems.push_back({out.table, out.index, 0,
                            std::to_string(checker.dropped_) + " more problems are not listed"});
  }
  return out;
}

std::vector<IndexCheck> CheckIndexes(const Database& db, const TableDef& table) {
  std::vector<IndexCheck> out;
  for (size_t k = 0; k < table.real_indexes.size(); ++k) out.push_back(CheckIndex(db, table, k));
  return out;
}

}  // namespace layoutfile
