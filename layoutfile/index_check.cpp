#include "layoutfile/index_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <span>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_leaf.h"
#include "layoutfile/index_text_key.h"
#include "layoutfile/pager.h"
#include "layoutfile/scan.h"
#include "layoutfile/usage_map.h"
#include "layoutfile/value_decode.h"

namespace layoutfile {
namespace {

// Enough to say what is wrong; a badly damaged index would give thousands.
constexpr size_t kMaxProblems = 100;
// Real trees are three or four levels deep; more means a loop.
constexpr uint32_t kMaxDepth = 16;
constexpr size_t kPointerSize = 4;  // 3-byte page + row, big-endian
constexpr size_t kChildSize = 4;    // node entries: child page, big-endian

using Bytes = std::span<const uint8_t>;

bool Less(Bytes a, Bytes b) {
  const size_t n = std::min(a.size(), b.size());
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  return c != 0 ? c < 0 : a.size() < b.size();
}
bool Equal(Bytes a, Bytes b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Entries packed into one buffer, each with a tag (its page or row): a
// table's worth of separate small vectors would cost an allocation each.
class EntryList {
 public:
  void Add(Bytes bytes, uint32_t tag) {
    refs_.push_back({bytes_.size(), bytes.size(), tag});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void Clear() {
    refs_.clear();
    bytes_.clear();
  }
  void Reserve(size_t entries, size_t bytes) {
    refs_.reserve(entries);
    bytes_.reserve(bytes);
  }
  size_t bytes() const { return bytes_.size(); }
  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  Bytes at(size_t i) const { return Bytes(bytes_.data() + refs_[i].offset, refs_[i].size); }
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
  struct Ref {
    size_t offset;
    size_t size;
    uint32_t tag;
  };
  std::vector<Ref> refs_;
  std::vector<uint8_t> bytes_;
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
  const size_t at = entry.size() - tail - kPointerSize;
  return MakePgRow(static_cast<uint32_t>(entry[at]) << 16 | static_cast<uint32_t>(entry[at + 1]) << 8 |
                       entry[at + 2],
                   entry[at + 3]);
}

// One index page, its entries made whole again.
struct IndexPage {
  uint32_t number = 0;
  bool node = false;
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t tail = 0;
  EntryList entries;               // node entries keep their child's page
  std::vector<uint32_t> children;  // node pages: one per entry
};

class Checker {
 public:
  Checker(const Database& db, const TableDef& table, size_t real_index, IndexCheck& out)
      : db_(db), pager_(db.pager()), f_(db.format()), table_(table),
        index_(table.real_indexes.at(real_index)), out_(out) {}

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
  std::optional<IndexPage> ReadIndexPage(uint32_t number) {
    std::shared_ptr<const Page> page;
    try {
      page = pager_.Read(number);
    } catch (const Error& e) {
      Problem(number, "index page " + std::to_string(number) + " cannot be read: " + e.text());
      return std::nullopt;
    }
    const ByteView v = page->view();
    const uint8_t type = page->bytes[0];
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
    const IndexEntryEnds ends = ReadIndexEntryEnds(page->bytes, f_);
    if (ends.bad) {
      Problem(number, name + "'s entry bitmap marks an entry end at " + std::to_string(*ends.bad) +
                          ", outside the page or before the entry begins");
    }
    std::vector<std::pair<uint32_t, uint32_t>> stored;
    uint32_t start = f_.idx_entries_start;
    for (const uint32_t end : ends.ends) {
      stored.emplace_back(start, end);
      start = end;
    }
    if (!ends.bad && v.U16(2) != f_.page_size - start) {
      Problem(number, name + " records " + std::to_string(v.U16(2)) +
                          " bytes of free space, but its entries leave " +
                          std::to_string(f_.page_size - start));
    }
    const size_t min_size =
        index_.columns.size() + kPointerSize + (p.node ? kChildSize : 0);
    EntryBytes full;
    for (size_t i = 0; i < stored.size(); ++i) {
      auto [s, e] = stored[i];
      full.clear();
      if (i > 0) {
        if (prefix > p.entries.at(0).size()) {
          Problem(number, name + "'s shared prefix (" + std::to_string(prefix) +
                              " bytes) is longer than its first entry");
          return std::nullopt;
        }
        full.assign(p.entries.at(0).begin(), p.entries.at(0).begin() + prefix);
      }
      full.insert(full.end(), page->bytes.begin() + s, page->bytes.begin() + e);
      if (full.size() < min_size) {
        Problem(number, name + "'s entry " + std::to_string(i + 1) + " is only " +
                            std::to_string(full.size()) + " bytes long");
        return std::nullopt;
      }
      if (i > 0 && !Less(p.entries.back(), full)) {
        Problem(number, name + "'s entries " + std::to_string(i) + " and " +
                            std::to_string(i + 1) + " are out of order");
      }
      if (p.node) {
        const size_t at = full.size() - kChildSize;
        p.children.push_back(static_cast<uint32_t>(full[at]) << 24 |
                             static_cast<uint32_t>(full[at + 1]) << 16 |
                             static_cast<uint32_t>(full[at + 2]) << 8 | full[at + 3]);
      }
      p.entries.Add(full, 0);
    }
    if (!stored.empty() && prefix > p.entries.at(0).size()) {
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
    std::optional<IndexPage> page = ReadIndexPage(number);
    if (!page) {
      walk_failed_ = true;
      return std::nullopt;
    }
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level].push_back({number, page->prev, page->next});
    const std::string name = "index page " + std::to_string(number);
    if (page->entries.empty() && number != index_.root_page) {
      Problem(number, name + " holds no entries");
    }
    if (!page->node) {
      if (leaf_level_ && *leaf_level_ != level) {
        Problem(number, "leaf " + std::to_string(number) + " is on level " +
                            std::to_string(level + 1) + ", other leaves on level " +
                            std::to_string(*leaf_level_ + 1));
      }
      leaf_level_ = level;
      for (size_t i = 0; i < page->entries.size(); ++i) {
        const Bytes e = page->entries.at(i);
        if (!leaf_entries_.empty() && !Less(leaf_entries_.back(), e)) {
          Problem(number, name + "'s first entry does not sort after the last entry of the leaf "
                                 "before it");
        }
        leaf_entries_.Add(e, number);
      }
      if (page->tail != 0) {
        Problem(number, "leaf " + std::to_string(number) + " has a tail pointer (" +
                            std::to_string(page->tail) + ")");
      }
      if (page->entries.empty()) return std::nullopt;
      const Bytes last = page->entries.back();
      return EntryBytes(last.begin(), last.end());
    }
    std::optional<EntryBytes> last;
    for (size_t i = 0; i < page->entries.size(); ++i) {
      const Bytes e = page->entries.at(i);
      const EntryBytes key(e.begin(), e.end() - kChildSize);
      last = Walk(page->children[i], level + 1);
      if (walk_failed_) return std::nullopt;
      if (last && *last != key) {
        Problem(number, name + "'s entry " + std::to_string(i + 1) + " (" + Hex(key) +
                            ") is not the last entry of its child page " +
                            std::to_string(page->children[i]) + " (" + Hex(*last) + ")");
      }
    }
    // The real engine reaches the last child through the tail pointer only.
    if (page->tail != 0 && (page->children.empty() || page->tail != page->children.back())) {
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
    ScanRows(pager_, table_, [&](const ScannedRow& row) {
      bool all_null = true;
      for (size_t k = 0; k < key_columns.size(); ++k) {
        values[k] = DecodeValue(pager_, *key_columns[k], *row.page, row.cracked.Slice(key_refs[k]));
        all_null = all_null && values[k].IsNull();
      }
      if (ignore_nulls && all_null) return;
      const uint32_t slot = MakePgRow(row.id.page, row.id.row);
      for (const Value& v : values) {
        if (v.IsNull()) null_keys_.insert(slot);  // a unique index may hold many of these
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
          if (c->type == col_type::kByte || c->type == col_type::kInteger ||
              c->type == col_type::kLong) {
            continue;
          }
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
    if (index_.unique()) {
      for (size_t i = 1; i < leaf_entries_.size(); ++i) {
        const Bytes a = leaf_entries_.at(i - 1);
        const Bytes b = leaf_entries_.at(i);
        if (null_keys_.count(PointerOf(a, 0)) || null_keys_.count(PointerOf(b, 0))) continue;
        if (a.size() == b.size() &&
            std::equal(a.begin(), a.end() - kPointerSize, b.begin())) {
          Problem(leaf_entries_.tag(i), "the unique index holds one key for both " +
                                               Slot(PointerOf(a, 0)) + " and " +
                                               Slot(PointerOf(b, 0)));
        }
      }
    }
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
  std::set<uint32_t> null_keys_;  // rows with a null key column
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

IndexCheck CheckIndex(const Database& db, const TableDef& table, size_t real_index) {
  IndexCheck out;
  out.table = table.name;
  out.index = RealIndexName(table, real_index);
  out.real_index = static_cast<uint32_t>(real_index);
  Checker checker(db, table, real_index, out);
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
