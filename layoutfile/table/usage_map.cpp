/*
 * Turns a row pointer into that row's bytes, and a usage map row into the page numbers it lists.
 * ReadUsageMap fetches the map through ReadPointedRow, then walks either the bitmap inside the row
 * or the bitmap pages the row names. Both walks feed the same bounds check, and damage is reported
 * through pager.Corrupt.
 */
#include "layoutfile/table/usage_map.h"

#include <set>

#include "layoutfile/table/row.h"

namespace layoutfile {

std::vector<uint8_t> ReadPointedRow(const Pager& pager, uint32_t pg_row, const char* role) {
  auto page = pager.ReadTyped(PageOf(pg_row), page_type::kData, role);
  RowSlot slot = ReadRowSlot(pager, *page, RowOf(pg_row));
  // A deleted row's bytes may already belong to another row.
  if ((slot.entry & row_flag::kFlagMask) == row_flag::kDeleted) {
    pager.Corrupt(std::string("a ") + role + " pointer names deleted row " +
                  std::to_string(RowOf(pg_row)) + " of page " + std::to_string(PageOf(pg_row)));
  }
  auto span = page->view().Span(slot.start, slot.end - slot.start);
  // Copied out, so the result does not depend on `page`, which goes out of scope here.
  return {span.begin(), span.end()};
}

std::vector<uint32_t> ReadUsageMap(const Pager& pager, uint32_t pg_row) {
  std::vector<uint8_t> row = ReadPointedRow(pager, pg_row, "usage map");
  const std::string what = "the usage map at page " + std::to_string(PageOf(pg_row)) + " row " +
                           std::to_string(RowOf(pg_row)) + " of " + pager.name();
  ByteView v(row, &what);
  std::vector<uint32_t> pages;
  const uint32_t count = pager.page_count();
  // `p` stays 64 bits wide so that a start page near 2^32 plus a bit index fails this check
  // instead of wrapping round to a low page number.
  auto add = [&](uint64_t p) {
    if (p >= count) {
      pager.Corrupt(what + " lists page " + std::to_string(p) + ", past the end of the file");
    }
    pages.push_back(static_cast<uint32_t>(p));
  };
  const uint8_t type = v.U8(0);
  if (type == usage_map::kInline) {
    const uint32_t start = v.U32(1);  // the row holds the whole header
    ForEachMapBit(std::span(row).subspan(usage_map::kInlineHeader), start, add);
  } else if (type == usage_map::kReference) {
    const uint64_t per_page = PagesPerBitmapPage(pager.format());
    std::set<uint32_t> seen;
    // Only whole entries count: a 69-byte row has 17, the last at bytes 65 to 68.
    for (size_t j = 0; ReferenceEntryAt(j) + 4 <= row.size(); ++j) {
      const uint32_t map_page = v.U32(ReferenceEntryAt(j));
      // No bitmap page for this range. `j` still advances, so later entries keep their own page
      // ranges.
      if (map_page == 0) continue;
      if (!seen.insert(map_page).second) pager.Corrupt(what + " lists bitmap page twice");
      auto bitmap = pager.ReadTyped(map_page, page_type::kUsageBitmap, "usage bitmap");
      ForEachMapBit(std::span(bitmap->bytes).subspan(usage_map::kBitmapPageHeader),
                    j * per_page, add);
    }
  } else {
    pager.Corrupt(what + " has unknown type " + std::to_string(type));
  }
  return pages;
}

}  // namespace layoutfile
