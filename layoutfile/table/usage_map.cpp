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
  return {span.begin(), span.end()};
}

std::vector<uint32_t> ReadUsageMap(const Pager& pager, uint32_t pg_row) {
  std::vector<uint8_t> row = ReadPointedRow(pager, pg_row, "usage map");
  const std::string what = "the usage map at page " + std::to_string(PageOf(pg_row)) + " row " +
                           std::to_string(RowOf(pg_row)) + " of " + pager.name();
  ByteView v(row, &what);
  std::vector<uint32_t> pages;
  const uint32_t count = pager.page_count();
  auto add = [&](uint64_t p) {
    if (p >= count) {
      pager.Corrupt(what + " lists page " + std::to_string(p) + ", past the end of the file");
    }
    pages.push_back(static_cast<uint32_t>(p));
  };
  const uint8_t type = v.U8(0);
  if (type == usage_map::kInline) {
    const uint32_t start = v.U32(1);
    for (size_t i = usage_map::kInlineHeader; i < row.size(); ++i) {
      const uint8_t byte = row[i];
      if (byte == 0) continue;
      for (int b = 0; b < 8; ++b) {
        if (byte & (1u << b)) add(static_cast<uint64_t>(start) + (i - usage_map::kInlineHeader) * 8 + b);
      }
    }
  } else if (type == usage_map::kReference) {
    const uint64_t per_page =
        static_cast<uint64_t>(pager.format().page_size - usage_map::kBitmapPageHeader) * 8;
    std::set<uint32_t> seen;
    for (size_t j = 0; 1 + 4 * j + 4 <= row.size(); ++j) {
      const uint32_t map_page = v.U32(1 + 4 * j);
      if (map_page == 0) continue;
      if (!seen.insert(map_page).second) pager.Corrupt(what + " lists bitmap page twice");
      auto bitmap = pager.ReadTyped(map_page, page_type::kUsageBitmap, "usage bitmap");
      for (size_t i = usage_map::kBitmapPageHeader; i < bitmap->bytes.size(); ++i) {
        const uint8_t byte = bitmap->bytes[i];
        if (byte == 0) continue;
        for (int b = 0; b < 8; ++b) {
          if (byte & (1u << b)) {
            add(j * per_page + (i - usage_map::kBitmapPageHeader) * 8 + b);
          }
        }
      }
    }
  } else {
    pager.Corrupt(what + " has unknown type " + std::to_string(type));
  }
  return pages;
}

}  // namespace layoutfile
