/*
 * Supplies the checked page reads behind a table scan. ScanRows gets each page of the usage map
 * through ReadDataPage, and ReadRow calls FollowOverflow when a slot holds a pointer instead of a
 * row; ScanTable wraps the same loop for callers with a std::function.
 */
#include "layoutfile/table/scan.h"

namespace layoutfile {
namespace scan_detail {

std::shared_ptr<const Page> ReadDataPage(const Pager& pager, const TableDef& table,
                                         uint32_t number, const std::string& role) {
  auto page = pager.ReadTypedInPlace(number, page_type::kData, role.c_str());
  if (page->view().U32(page_header::kOwner) != table.tdef_page) {
    pager.Corrupt("page " + std::to_string(number) + " is listed for table '" + table.name +
                  "' but belongs to another table");
  }
  return page;
}

// Rewrites out.slot and the data half of out.id at each hop, while the rest of out.id keeps the
// place where the scan met the row. The returned page lives only as long as `hold`, or `page` if
// there was no hop.
const Page* FollowOverflow(const Pager& pager, const Page& page, uint32_t row,
                           const std::string& role, ScannedRow& out,
                           std::shared_ptr<const Page>& hold) {
  const Page* holder = &page;
  uint32_t hops = 0;
  while (IsOverflowPointer(out.slot.entry)) {
    if (++hops > kMaxOverflowHops) {
      pager.Corrupt("the overflow pointers of row " + std::to_string(row) + " on page " +
                    std::to_string(page.number) + " form a loop");
    }
    if (out.slot.end - out.slot.start < 4) {
      pager.Corrupt("an overflow pointer on page " + std::to_string(holder->number) +
                    " is too short");
    }
    // Read before `hold` is reassigned, which may free the page `holder` points to.
    const uint32_t pg_row = holder->view().U32(out.slot.start);
    hold = pager.ReadTypedInPlace(PageOf(pg_row), page_type::kData, role.c_str());
    holder = hold.get();
    out.slot = ReadRowSlot(pager, *holder, RowOf(pg_row));
    out.id.data_page = holder->number;
    out.id.data_row = static_cast<uint16_t>(RowOf(pg_row));
    // Only deletion ends the chain: relocated data, which ReadRow skips when met directly, is
    // reached here.
    if ((out.slot.entry & row_flag::kFlagMask) == row_flag::kDeleted) return nullptr;
  }
  return holder;
}

}  // namespace scan_detail

void ScanTable(const Pager& pager, const TableDef& table,
               const std::function<void(const ScannedRow&)>& visit) {
  ScanRows(pager, table, visit);
}

}  // namespace layoutfile
