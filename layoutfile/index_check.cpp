// Runs the walk, the fast match and, where that fails, the full comparison
// of an index with its rows (see index_check.h).
#include "layoutfile/index_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/entry_list.h"
#include "layoutfile/index/index_walk.h"
#include "layoutfile/index/text_key.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {
namespace {

// Enough to say what is wrong; a badly damaged index would give thousands.
constexpr size_t kMaxProblems = 100;

using Bytes = std::span<const uint8_t>;

// A row's header slot as text: "page P row R".
std::string RowText(uint32_t pg_row) {
  return "page " + std::to_string(PageOf(pg_row)) + " row " + std::to_string(RowOf(pg_row));
}

// The rows' expected entries (or, without key encoding, row pointers), as
// the full comparison needs them.
struct ExpectedRows {
  EntryList entries;               // tagged with their row
  std::vector<uint32_t> pointers;  // of the rows the index must list
};

class Checker {
 public:
  Checker(const Database& db, const TableDef& table, size_t real_index, IndexCheck& out,
          const KnownColumn* known, bool keep_expected)
      : db_(db), pager_(db.pager()), table_(table), index_(table.real_indexes.at(real_index)),
        out_(out), known_(known), keep_expected_(keep_expected) {}

  // The walk, then the rows: matched fast where the keys allow, else in full.
  void Run() {
    out_.root_page = index_.root_page;
    IndexWalk walk(pager_, table_, index_,
                   [this](uint32_t page, std::string what) { Problem(page, std::move(what)); });
    leaves_ = walk.Run();
    walk_failed_ = walk.failed();
    out_.page_count = walk.page_count();
    out_.tree_pages.assign(walk.reached().begin(), walk.reached().end());
    out_.walk_complete = !walk_failed_;
    out_.depth = walk.depth();
    out_.entries = leaves_.size();
    CompareWithRows();
  }

  // Problems past kMaxProblems, not listed.
  size_t dropped() const { return dropped_; }

 private:
  void Problem(uint32_t page, std::string what) {
    if (out_.problems.size() == kMaxProblems) {
      ++dropped_;
      return;
    }
    out_.problems.push_back({out_.table, out_.index, page, std::move(what)});
  }

  // The index's key columns in the table; nullopt, told, when one is missing.
  std::optional<std::vector<const Column*>> KeyColumns() {
    std::vector<const Column*> key_columns;
    for (const IndexColumn& ic : index_.columns) {
      const Column* col = nullptr;
      for (const Column& c : table_.columns) {
        if (c.number == ic.column_number) col = &c;
      }
      if (!col) {
        Problem(0, "a key column (number " + std::to_string(ic.column_number) +
                       ") is not in the table");
        return std::nullopt;
      }
      key_columns.push_back(col);
    }
    return key_columns;
  }

  // Every live row has exactly its entry, and every entry belongs to a row.
  void CompareWithRows() {
    const std::optional<std::vector<const Column*>> key_columns = KeyColumns();
    if (!key_columns) return;
    const std::optional<std::vector<NumberKey>> numbers = NumberKeys(index_, *key_columns);
    if (numbers && !walk_failed_ && Matched(*numbers)) {
      CheckUniqueKeys();
      return;
    }
    // Something differs (or cannot be vouched for that way): both lists in
    // full, so that every difference can be told.
    null_keys_.clear();
    ExpectedRows expected = ReadExpected(*key_columns, numbers);
    if (walk_failed_) {
      // Entries that could not be reached would all show as missing.
      if (out_.keys_compared && keep_expected_) {
        std::vector<size_t> want = expected.entries.SortedOrder();
        Keep(expected.entries, std::move(want));
      }
      return;
    }
    if (out_.keys_compared) {
      std::vector<size_t> want;
      if (!CompareEntriesByPointer(expected.entries, want)) {
        want = expected.entries.SortedOrder();
        CompareEntries(expected.entries, want);
      }
      if (keep_expected_) Keep(expected.entries, std::move(want));
    } else {
      ComparePointers(expected.pointers);
    }
    CheckUniqueKeys();
  }

  // Whether the fast match vouches for the index: first against the rows
  // an earlier scan gave, where they are of its one key column, then
  // against the rows read again.
  bool Matched(const std::vector<NumberKey>& numbers) {
    // The leaves by pointer, sorted once for both ways of matching them.
    LeafMatch match(leaves_);
    if (known_ && known_->rows && numbers.size() == 1 && numbers.front().column == known_->column) {
      if (KnownRowsMatchLeaves(*known_, index_, numbers.front(), match, null_keys_)) {
        out_.rows_from_scan = true;
        return true;
      }
      null_keys_.clear();
      match.Restart();
    }
    return RowsMatchLeaves(pager_, table_, index_, numbers, match, null_keys_);
  }

  // Every row's expected entry, read by a scan of the table. A key the
  // engine cannot encode clears out_.keys_compared; then only the rows'
  // pointers are kept.
  ExpectedRows ReadExpected(const std::vector<const Column*>& key_columns,
                            const std::optional<std::vector<NumberKey>>& numbers) {
    const bool ignore_nulls = (index_.flags & index_flag::kIgnoreNulls) != 0;
    const std::string where = "'" + out_.index + "' of table '" + table_.name + "' in '" +
                              db_.name() + "'";
    ExpectedRows expected;
    // A sound index holds as many entries as the table has rows.
    expected.entries.Reserve(leaves_.size(), leaves_.bytes());
    EntryBytes entry;
    std::vector<Value> values(key_columns.size());
    std::vector<ColumnRef> key_refs;
    for (const Column* c : key_columns) key_refs.emplace_back(*c);
    std::vector<uint8_t> encoded(key_columns.size() * kMaxNumberKeySize + kRowPointerSize);
    ScanRows(pager_, table_, [&](const ScannedRow& row) {
      const uint32_t slot = MakePgRow(row.id.page, row.id.row);
      if (numbers) {
        bool all_null = true;
        bool any_null = false;
        const size_t size =
            EncodeNumberKeys(pager_, *numbers, row, encoded.data(), all_null, any_null);
        if (ignore_nulls && all_null) return;
        if (any_null && index_.unique()) null_keys_.push_back(slot);
        expected.pointers.push_back(slot);
        expected.entries.Add(Bytes(encoded.data(), size), slot);
        return;
      }
      bool all_null = true;
      for (size_t k = 0; k < key_columns.size(); ++k) {
        values[k] = DecodeValue(pager_, *key_columns[k], *row.page, row.cracked.Slice(key_refs[k]));
        all_null = all_null && values[k].IsNull();
      }
      if (ignore_nulls && all_null) return;
      if (index_.unique()) {
        for (const Value& v : values) {
          if (v.IsNull()) null_keys_.push_back(slot);  // a unique index may hold many of these
        }
      }
      expected.pointers.push_back(slot);
      if (!out_.keys_compared) return;
      try {
        entry.clear();
        AppendIndexEntry(table_, index_, values, row.id.page, row.id.row, where, entry);
        expected.entries.Add(entry, slot);
      } catch (const Error& e) {
        if (e.code() != ErrorCode::kIndexUnsupported) throw;
        out_.keys_compared = false;
        out_.keys_unchecked = UncheckedKeys(key_columns, values, slot);
        expected.entries.Clear();
      }
    });
    return expected;
  }

  // Why the keys are not compared: the key columns the engine cannot
  // encode, as met in the row at `slot` with `values`.
  std::string UncheckedKeys(const std::vector<const Column*>& key_columns,
                            const std::vector<Value>& values, uint32_t slot) const {
    std::string types;
    for (size_t k = 0; k < key_columns.size(); ++k) {
      const Column* c = key_columns[k];
      if (col_type::IsWholeNumber(c->type) || KeyColumnWidth(*c, false)) continue;
      std::string why;
      if (c->type == col_type::kText) {
        // A text key is known for every character the General sort order
        // places; a text beyond it (or too long) is not compared.
        const auto problem =
            values[k].IsNull() ? std::nullopt : TextKeyProblem(db_.version(), *c, values[k].s);
        if (!problem) continue;
        why = " (the text at " + RowText(slot) + " " + *problem + ")";
      }
      if (!types.empty()) types += ", ";
      types += std::string(ColumnTypeName(c->type)) + " field '" + c->name + "'" + why;
    }
    return "keys of its " + types +
           " are not compared with the rows; its tree, order and row pointers are";
  }

  // As CompareEntries, without sorting the rows' entries: an entry holds
  // its row pointer, so a leaf entry equals a row's only when it equals
  // the entry of the row it points at, and the rows' pointers differ. A
  // leaf entry is matched when it is the first in tree order to equal its
  // row's, told twice when an earlier one did, and matches no row
  // otherwise; the rows left unmatched are missing, told in key order.
  // `want` gets every row's entry in key order: the matched ones in the
  // order of the leaves (which the tree mostly keeps), merged with the
  // missing. False, with nothing told, when two rows share a pointer.
  bool CompareEntriesByPointer(const EntryList& expected, std::vector<size_t>& want) {
    PointerIndex rows;
    if (!rows.Build(expected)) return false;
    std::vector<uint8_t> met(rows.size(), 0);
    std::vector<size_t> matched_row(leaves_.size(), SIZE_MAX);  // by leaf entry
    for (size_t i = 0; i < leaves_.size(); ++i) {
      const Bytes entry = leaves_.at(i);
      const size_t at = rows.Find(RowPointerOf(entry));
      if (at == PointerIndex::kNone || !EntryEqual(entry, expected.at(rows.EntryAt(at)))) {
        continue;
      }
      if (met[at]) {
        matched_row[i] = SIZE_MAX - 1;  // told twice
        continue;
      }
      met[at] = 1;
      matched_row[i] = rows.EntryAt(at);
    }
    std::vector<size_t> missing;
    for (size_t at = 0; at < rows.size(); ++at) {
      if (!met[at]) missing.push_back(rows.EntryAt(at));
    }
    const auto less = [&expected](size_t a, size_t b) {
      return EntryLess(expected.at(a), expected.at(b));
    };
    std::sort(missing.begin(), missing.end(), less);
    for (size_t i = 0; i < leaves_.size(); ++i) {
      const Bytes entry = leaves_.at(i);
      const uint32_t page = leaves_.tag(i);
      if (matched_row[i] == SIZE_MAX) {
        Problem(page, "leaf " + std::to_string(page) + " holds an entry (" + Hex(entry) + ") for " +
                          RowText(RowPointerOf(entry)) + " that matches no row's key there");
      } else if (matched_row[i] == SIZE_MAX - 1) {
        Problem(page, "leaf " + std::to_string(page) + " holds the entry for " +
                          RowText(RowPointerOf(entry)) + " twice");
      }
    }
    for (size_t m : missing) {
      Problem(0, "the row at " + RowText(expected.tag(m)) + " has no entry (" +
                     Hex(expected.at(m)) + ")");
    }
    if (!keep_expected_) return true;
    std::vector<size_t> found;  // matched rows in key order
    found.reserve(expected.size() - missing.size());
    for (size_t h : leaves_.SortedOrder()) {
      if (matched_row[h] < SIZE_MAX - 1) found.push_back(matched_row[h]);
    }
    want.resize(expected.size());
    std::merge(found.begin(), found.end(), missing.begin(), missing.end(), want.begin(), less);
    return true;
  }

  // Both lists in key order, walked side by side; what is wrong is then
  // told in tree order, the missing entries in key order.
  void CompareEntries(const EntryList& expected, const std::vector<size_t>& want) {
    enum class State : uint8_t { kMatched, kNoRow, kTwice };
    std::vector<State> state(leaves_.size(), State::kNoRow);
    std::vector<size_t> missing;
    const std::vector<size_t> have = leaves_.SortedOrder();
    size_t w = 0;
    for (size_t h = 0; h < have.size(); ++h) {
      const Bytes entry = leaves_.at(have[h]);
      if (h > 0 && EntryEqual(entry, leaves_.at(have[h - 1]))) {
        state[have[h]] = state[have[h - 1]] == State::kNoRow ? State::kNoRow : State::kTwice;
        continue;
      }
      while (w < want.size() && EntryLess(expected.at(want[w]), entry)) missing.push_back(want[w++]);
      if (w < want.size() && EntryEqual(expected.at(want[w]), entry)) {
        state[have[h]] = State::kMatched;
        ++w;
      }
    }
    while (w < want.size()) missing.push_back(want[w++]);
    for (size_t i = 0; i < leaves_.size(); ++i) {
      const Bytes entry = leaves_.at(i);
      const uint32_t page = leaves_.tag(i);
      if (state[i] == State::kNoRow) {
        Problem(page, "leaf " + std::to_string(page) + " holds an entry (" + Hex(entry) +
                          ") for " + RowText(RowPointerOf(entry)) +
                          " that matches no row's key there");
      } else if (state[i] == State::kTwice) {
        Problem(page, "leaf " + std::to_string(page) + " holds the entry for " +
                          RowText(RowPointerOf(entry)) + " twice");
      }
    }
    for (size_t m : missing) {
      Problem(0, "the row at " + RowText(expected.tag(m)) + " has no entry (" +
                     Hex(expected.at(m)) + ")");
    }
  }

  // Without the keys: every row is pointed at once, and every entry points
  // at a row.
  void ComparePointers(const std::vector<uint32_t>& pointers) {
    std::map<uint32_t, int> expected_pointers;
    for (uint32_t slot : pointers) ++expected_pointers[slot];
    std::map<uint32_t, int> found;
    for (size_t i = 0; i < leaves_.size(); ++i) ++found[RowPointerOf(leaves_.at(i))];
    for (const auto& [slot, n] : found) {
      const auto it = expected_pointers.find(slot);
      if (it == expected_pointers.end()) {
        Problem(0, "an entry points at " + RowText(slot) + ", which holds no row of the table");
      } else if (n != it->second) {
        Problem(0, "the row at " + RowText(slot) + " has " + std::to_string(n) + " entries");
      }
    }
    for (const auto& [slot, n] : expected_pointers) {
      if (!found.count(slot)) Problem(0, "the row at " + RowText(slot) + " has no entry");
    }
  }

  void Keep(EntryList& entries, std::vector<size_t> order) {
    auto kept = std::make_shared<IndexCheck::Expected>();
    kept->entries = std::move(entries);
    kept->order = std::move(order);
    kept->null_keys = null_keys_;
    std::sort(kept->null_keys.begin(), kept->null_keys.end());
    out_.expected = std::move(kept);
  }

  // No two neighbouring entries of a unique index have one key, unless null.
  void CheckUniqueKeys() {
    if (!index_.unique()) return;
    std::sort(null_keys_.begin(), null_keys_.end());
    for (size_t i = 1; i < leaves_.size(); ++i) {
      const Bytes a = leaves_.at(i - 1);
      const Bytes b = leaves_.at(i);
      if (NullKey(RowPointerOf(a)) || NullKey(RowPointerOf(b))) continue;
      if (a.size() == b.size() && std::equal(a.begin(), a.end() - kRowPointerSize, b.begin())) {
        Problem(leaves_.tag(i), "the unique index holds one key for both " +
                                    RowText(RowPointerOf(a)) + " and " + RowText(RowPointerOf(b)));
      }
    }
  }

  bool NullKey(uint32_t slot) const {
    return std::binary_search(null_keys_.begin(), null_keys_.end(), slot);
  }

  const Database& db_;
  const Pager& pager_;
  const TableDef& table_;
  const RealIndex& index_;
  IndexCheck& out_;
  const KnownColumn* known_;
  bool keep_expected_;
  size_t dropped_ = 0;
  bool walk_failed_ = false;
  std::vector<uint32_t> null_keys_;  // of a unique index: rows with a null key column, sorted
  EntryList leaves_;                 // in tree order, tagged with their page
};

}  // namespace

IndexCheck CheckIndex(const Database& db, const TableDef& table, size_t real_index,
                      const KnownColumn* known, bool keep_expected) {
  IndexCheck out;
  out.table = table.name;
  out.index = RealIndexName(table, real_index);
  out.real_index = static_cast<uint32_t>(real_index);
  Checker checker(db, table, real_index, out, known, keep_expected);
  checker.Run();
  if (checker.dropped() > 0) {
    out.problems.push_back({out.table, out.index, 0,
                            std::to_string(checker.dropped()) + " more problems are not listed"});
  }
  return out;
}

std::vector<IndexCheck> CheckIndexes(const Database& db, const TableDef& table,
                                     bool keep_expected) {
  std::vector<IndexCheck> out;
  for (size_t k = 0; k < table.real_indexes.size(); ++k) {
    out.push_back(CheckIndex(db, table, k, nullptr, keep_expected));
  }
  return out;
}

}  // namespace layoutfile
