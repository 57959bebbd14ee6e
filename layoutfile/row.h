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

// A row split into its columns, in the table's column order.
struct CrackedRow {
  std::vector<ColumnSlice> columns;
  std::vector<uint32_t> var_offsets;  // scratch space of the parse
};

// Splits the row in [slot.start, slot.end) of `page`.
CrackedRow CrackRow(const Pager& pager, const TableDef& table, const Page& page,
                    const RowSlot& slot);
// The same into `out`, reusing its storage (for scans).
void CrackRowInto(const Pager& pager, const TableDef& table, const Page& page, const RowSlot& slot,
                  CrackedRow& out);

// Fixed size in bytes of a column type (0 for variable-length types).
uint32_t FixedSize(const Column& column);

}  // namespace layoutfile
