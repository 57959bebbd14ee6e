// Walks a table's live rows in logical order.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "layoutfile/pager/pager.h"
#include "layoutfile/row_id.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/usage_map.h"

namespace layoutfile {

// A live row found by a scan: where it is and its columns.
struct ScannedRow {
  RowId id;
  const Page* page = nullptr;  // the page that holds the row's bytes
  RowSlot slot;
  CrackedRow cracked;
};

void ScanTable(const Pager& pager, const TableDef& table,
               const std::function<void(const ScannedRow&)>& visit);

namespace scan_detail {
// The data page `number` of `table`, checked.
std::shared_ptr<const Page> ReadDataPage(const Pager& pager, const TableDef& table,
                                         uint32_t number, const std::string& role);
// Follows the overflow pointers from out.slot (a row of `page`) to the page
// that holds the row's bytes, kept in `hold`; nullptr if it ends deleted.
const Page* FollowOverflow(const Pager& pager, const Page& page, uint32_t row,
                           const std::string& role, ScannedRow& out,
                           std::shared_ptr<const Page>& hold);

// Row `r` of data page `number` (of `rows`) as a scan meets it, cracked into
// `out`; false for a row a scan passes by: deleted, or relocated data that
// is reached through its pointer.
inline bool ReadRow(const Pager& pager, const TableDef& table, const Page& page, uint32_t number,
                    uint32_t r, uint32_t rows, const std::string& role, ScannedRow& out,
                    std::shared_ptr<const Page>& overflow) {
  out.slot = ReadRowSlot(pager, page, r, rows);
  if (IsDeletedOrRelocated(out.slot.entry)) return false;
  out.id = {number, static_cast<uint16_t>(r), number, static_cast<uint16_t>(r)};
  // The row's bytes: on `page`, or on the page an overflow pointer names.
  const Page* holder = &page;
  if (IsOverflowPointer(out.slot.entry)) {
    holder = FollowOverflow(pager, page, r, role, out, overflow);
    if (!holder) return false;
  } else if ((out.slot.entry & row_flag::kFlagMask) == row_flag::kDeleted) {
    return false;
  }
  out.page = holder;
  CrackRowInto(pager, table, *holder, out.slot, out.cracked);
  return true;
}
}  // namespace scan_detail

// ScanTable for a visitor the compiler can see: the loop of a hot scan.
template <class Visit>
void ScanRows(const Pager& pager, const TableDef& table, Visit&& visit) {
  const std::string role = "data page of table '" + table.name + "':";
  ScannedRow out;  // reused, so a scan does not allocate per row
  std::shared_ptr<const Page> overflow;
  for (uint32_t number : ReadUsageMap(pager, table.usage_map)) {
    const std::shared_ptr<const Page> page = scan_detail::ReadDataPage(pager, table, number, role);
    const uint32_t rows = RowCount(pager, *page);
    for (uint32_t r = 0; r < rows; ++r) {
      if (!scan_detail::ReadRow(pager, table, *page, number, r, rows, role, out, overflow)) continue;
      visit(static_cast<const ScannedRow&>(out));
      overflow.reset();
    }
  }
}

}  // namespace layoutfile
