// Data-page rows: the row-offset table and the layout of one row.
#pragma once

#include <cstdint>
#include <vector>

#include "layoutfile/pager.h"
#include "layoutfile/table_def.h"

namespace layoutfile {

inline bool IsDeletedOrRelocated(uint16_t entry) { return (entry & row_flag::kRelocated) != 0; }
inline bool IsOverflowPointer(uint16_t entry) {
  return (entry & row_flag::kFlagMask) == row_flag::kOverflow;
}

// One slot of a data page's row-offset table: the raw entry and the row's
// byte range [start, end) within the page.
struct RowSlot {
  uint16_t entry = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

// Rows on the page; checks that the offset table fits.
uint32_t RowCount(const Pager& pager, const Page& page);
// Slot `row`; throws kCorrupt if the row's range does not lie in the page.
RowSlot ReadRowSlot(const Pager& pager, const Page& page, uint32_t row);

// Where a column's bytes sit inside a row (offsets relative to the page).
struct ColumnSlice {
  bool present = false;  // false: the row does not hold this column, or it is null
  bool bit = false;      // the null-mask bit (the value of a Yes/No column)
  uint32_t offset = 0;
  uint32_t length = 0;
};

// A row's layout, and its columns in the table's column order.
struct CrackedRow {
  // Every column, filled by CrackRow; empty after CrackRowInto, which leaves
  // the columns to Slice so that a scan only pays for the fields it reads.
  std::vector<ColumnSlice> columns;
  std::vector<uint32_t> var_offsets;  // entry nv is the end of the variable data
  const uint8_t* row = nullptr;       // the row's first byte in its page
  const std::string* what = nullptr;  // the page, for messages
  uint32_t start = 0;                 // the row's offset in its page
  uint32_t length = 0;
  uint32_t column_count = 0;  // columns the row holds (nc)
  uint32_t var_count = 0;     // variable columns the row holds (nv)
  uint32_t mask_at = 0;       // the null mask's offset in the row
  uint32_t fixed_end = 0;     // end of the fixed area in the row
  uint32_t count_size = 0;    // size of the column-count field

  // Column `k` (which is `column`) of the row.
  ColumnSlice Slice(const Column& column, size_t k) const;
};

// Splits the row in [slot.start, slot.end) of `page`.
CrackedRow CrackRow(const Pager& pager, const TableDef& table, const Page& page,
                    const RowSlot& slot);
// The row's layout into `out`, reusing its storage; columns come from
// out.Slice (for scans).
void CrackRowInto(const Pager& pager, const TableDef& table, const Page& page, const RowSlot& slot,
                  CrackedRow& out);

// Fixed size in bytes of a column type (0 for variable-length types).
uint32_t FixedSize(const Column& column);

}  // namespace layoutfile
