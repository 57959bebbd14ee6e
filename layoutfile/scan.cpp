/*
 * Visits a table's rows page by page in the order its usage map gives. Each slot is either skipped
 * or followed through overflow pointers to the page that holds its bytes, then cracked and passed
 * to `visit`. The same ScannedRow is refilled for the next row and its page may be released, so a
 * visitor must copy what it wants to keep.
 */
#include "layoutfile/scan.h"

#include "layoutfile/usage_map.h"

namespace layoutfile {

void ScanTable(const Pager& pager, const TableDef& table,
               const std::function<void(const ScannedRow&)>& visit) {
  const std::string role = "data page of table '" + table.name + "':";
  ScannedRow out;  // reused, so a scan does not allocate per row
  for (uint32_t number : ReadUsageMap(pager, table.usage_map)) {
    auto page = pager.ReadTyped(number, page_type::kData, role.c_str());
    // Keeps rows of another table from being read with this table's columns.
    if (page->view().U32(4) != table.tdef_page) {
      pager.Corrupt("page " + std::to_string(number) + " is listed for table '" + table.name +
                    "' but belongs to another table");
    }
    const uint32_t rows = RowCount(pager, *page);
    for (uint32_t r = 0; r < rows; ++r) {
      out.slot = ReadRowSlot(pager, *page, r);
      // Deleted rows and relocated data (reached through their pointer) are skipped.
      if (IsDeletedOrRelocated(out.slot.entry)) continue;
      // The loop below changes only the second pair. A pointer at page 20 row 3 that leads to page
      // 35 row 1 gives {20, 3, 35, 1}.
      out.id = {number, static_cast<uint16_t>(r), number, static_cast<uint16_t>(r)};
      // The row's bytes: on `page`, or on the page an overflow pointer names.
      const Page* holder = page.get();
      // Declared outside the loop so that the page behind `holder` stays alive until `visit`
      // returns.
      std::shared_ptr<const Page> overflow;
      uint32_t hops = 0;
      while (IsOverflowPointer(out.slot.entry)) {
        if (++hops > kMaxOverflowHops) {
          pager.Corrupt("the overflow pointers of row " + std::to_string(r) + " on page " +
                        std::to_string(number) + " form a loop");
        }
        if (out.slot.end - out.slot.start < 4) {
          pager.Corrupt("an overflow pointer on page " + std::to_string(holder->number) +
                        " is too short");
        }
        const uint32_t pg_row = holder->view().U32(out.slot.start);
        overflow = pager.ReadTyped(PageOf(pg_row), page_type::kData, role.c_str());
        holder = overflow.get();
        out.slot = ReadRowSlot(pager, *holder, RowOf(pg_row));
        out.id.data_page = holder->number;
        out.id.data_row = static_cast<uint16_t>(RowOf(pg_row));
        if ((out.slot.entry & row_flag::kFlagMask) == row_flag::kDeleted) break;
      }
      // Only deletion is tested here, because a row reached through its pointer may rightly carry
      // the relocated flag that the first check skips.
      if ((out.slot.entry & row_flag::kFlagMask) == row_flag::kDeleted) continue;
      out.page = holder;
      CrackRowInto(pager, table, *holder, out.slot, out.cracked);
      visit(out);
    }
  }
}

}  // namespace layoutfile
