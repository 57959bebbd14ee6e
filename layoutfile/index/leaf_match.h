// The index check's fast way: an index whose keys are whole numbers is
// vouched for by matching each row's expected entry to the leaf entry its
// pointer names, as the rows are scanned (or as an earlier scan gave them),
// with no list of expected entries and no sorting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "layoutfile/index/entry_list.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {

// A table's live rows as a scan of the same open file read them, with the
// value of one whole-number column. `rows` gives `take` every row in scan
// order, a stretch at a time, and returns false when it cannot give every
// row's value.
struct KnownRow {
  uint32_t page = 0;  // the row's header slot
  uint32_t row = 0;
  int64_t value = 0;
  bool null = false;
};
struct KnownColumn {
  using Take = std::function<void(std::span<const KnownRow> rows)>;
  const Column* column = nullptr;
  std::function<bool(const Take& take)> rows;
};

// A key column whose entry bytes come straight from the row's: a fixed
// whole number, encoded as AppendIndexEntry encodes its Value.
struct NumberKey {
  const Column* column;
  ColumnRef ref;
  uint32_t width;  // of the number
  bool ascending;
};
inline constexpr size_t kMaxNumberKeySize = 5;  // flag and a Long

// `index`'s key columns (`columns`) as NumberKeys; nullopt when one is of
// another kind.
std::optional<std::vector<NumberKey>> NumberKeys(const RealIndex& index,
                                                 const std::vector<const Column*>& columns);

// Writes the expected entry of `row` to `out` (kMaxNumberKeySize bytes a
// key and the row pointer) and returns its size.
size_t EncodeNumberKeys(const Pager& pager, const std::vector<NumberKey>& keys,
                        const ScannedRow& row, uint8_t* out, bool& all_null, bool& any_null);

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
  void Take(std::span<const uint8_t> entry) {
    if (!usable_) return;
    const size_t at = index_.Find(RowPointerOf(entry));
    if (at == PointerIndex::kNone || met_[at] ||
        !EntryEqual(entry, leaves_.at(index_.EntryAt(at)))) {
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
// and the comparison in key order would find nothing wrong. Leaves whose
// pointers are alike, or rows whose pointers are, are not vouched for. The
// rows are read as ScanRows reads them, with the same errors. Adds the rows
// with a null key column of a unique index to `null_keys`.
bool RowsMatchLeaves(const Pager& pager, const TableDef& table, const RealIndex& index,
                     const std::vector<NumberKey>& keys, LeafMatch& match,
                     std::vector<uint32_t>& null_keys);

// The same for an index over one whole-number column, with the rows as an
// earlier scan read them instead of reading them again.
bool KnownRowsMatchLeaves(const KnownColumn& known, const RealIndex& index, const NumberKey& key,
                          LeafMatch& match, std::vector<uint32_t>& null_keys);

}  // namespace layoutfile
