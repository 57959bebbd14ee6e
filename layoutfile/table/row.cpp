/*
 * Keeps the rarer work of row reading out of the inline scan path: the row-count check, the error
 * reports, the Jet 3 offsets of long rows, and CrackRow, which slices every column where
 * CrackRowInto only finds the layout.
 */
#include "layoutfile/table/row.h"

#include "layoutfile/error.h"

#include <algorithm>

namespace layoutfile {

uint32_t RowCount(const Pager& pager, const Page& page) {
  const FormatConstants& f = pager.format();
  const uint32_t count = page.view().U16(f.data_row_count);
  // ReadRowSlot takes this count as the bound for its offset-table reads, so a table running past
  // the page must stop here.
  if (count > kMaxRowsPerPage || f.data_row_table + 2 * count > f.page_size) {
    pager.Corrupt("data page " + std::to_string(page.number) + " claims " +
                  std::to_string(count) + " rows");
  }
  return count;
}

RowSlot ReadRowSlot(const Pager& pager, const Page& page, uint32_t row) {
  return ReadRowSlot(pager, page, row, RowCount(pager, page));
}

namespace row_detail {

void NoSuchRow(const Pager& pager, const Page& page, uint32_t row, uint32_t count) {
  pager.Corrupt("a reference to row " + std::to_string(row) + " of page " +
                std::to_string(page.number) + ", which holds " + std::to_string(count) + " rows");
}

void RowOutside(const Pager& pager, const Page& page, uint32_t row, const RowSlot& s) {
  pager.Corrupt("row " + std::to_string(row) + " of page " + std::to_string(page.number) +
                " lies outside the page (offsets " + std::to_string(s.start) + ".." +
                std::to_string(s.end) + ")");
}

// Offsets are stored as low bytes, downwards from col_ptr; a jump entry i adds 256 from column i
// on. Low bytes 10, 200, 5 with one jump entry 2 give 10, 200, 261. The caller may lower `jumps`
// after placing col_ptr, so col_ptr cannot be derived from it here.
void Jet3JumpOffsets(const ByteView& row, uint32_t first, uint32_t col_ptr, uint32_t nv,
                     uint32_t jumps, std::vector<uint32_t>& off) {
  uint32_t used = 0;
  off.resize(nv + 1);
  for (uint32_t i = 0; i <= nv; ++i) {
    while (used < jumps && row.U8(first - 1 - used) == i) ++used;
    off[i] = row.U8(col_ptr - i) + 256 * used;
  }
}

}  // namespace row_detail

CrackedRow CrackRow(const Pager& pager, const TableDef& table, const Page& page,
                    const RowSlot& slot) {
  CrackedRow out;
  CrackRowInto(pager, table, page, slot, out);
  // Slice returns columns[k] once that entry exists, so out.columns stays empty until all slices
  // are made; sized beforehand, it would hand back blank ones.
  std::vector<ColumnSlice> all;
  all.reserve(table.columns.size());
  for (size_t k = 0; k < table.columns.size(); ++k) all.push_back(out.Slice(table.columns[k], k));
  out.columns = std::move(all);
  return out;
}

void CrackedRow::VarOutside() const {
  throw Error(ErrorCode::kCorrupt, "Damaged database: a variable column of the row at offset " +
                                       std::to_string(start) + " of " +
                                       (page ? page->Name() : std::string("a page")) +
                                       " lies outside the row.");
}

}  // namespace layoutfile
