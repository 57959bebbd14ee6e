/*
 * Encodes a page list as a usage-map row, choosing the form by the distance from first to last
 * page, not by how many there are. A close group becomes a bitmap inside the row; a wider one gets
 * bitmap pages from the PageFile, and the row holds their numbers. The distance is read from the
 * two ends of the list, so unsorted pages would break it.
 */
#include "tools/mklayout/usage_map.h"

#include <algorithm>
#include <map>

#include "tools/mklayout/writer_format.h"

namespace mklayout {

namespace lf = layoutfile;

Bytes BuildUsageMap(PageFile& file, const std::vector<uint32_t>& pages) {
  const auto& f = file.format();
  const uint32_t row_size = f.version == lf::JetVersion::kJet4 ? writer::kJet4InlineMapRowSize
                                                               : writer::kJet3InlineMapRowSize;
  const uint32_t inline_bits = (row_size - lf::usage_map::kInlineHeader) * 8;
  const uint32_t start = pages.empty() ? 0 : pages.front();
  if (pages.empty() || pages.back() - start < inline_bits) {
    Bytes row(row_size, 0);
    Put8(row, 0, lf::usage_map::kInline);
    Put32(row, 1, start);
    // Pages 100 and 103 give start 100 and bits 0 and 3, so the first bitmap byte becomes 0x09.
    for (uint32_t p : pages) {
      uint32_t bit = p - start;
      row[lf::usage_map::kInlineHeader + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    return row;
  }

  // Reference map: entry j names the bitmap page for pages [j*B, (j+1)*B).
  const uint32_t per_page = (f.page_size - lf::usage_map::kBitmapPageHeader) * 8;
  std::map<uint32_t, std::vector<uint32_t>> by_entry;
  for (uint32_t p : pages) by_entry[p / per_page].push_back(p);
  const uint32_t standard = (row_size - 1) / 4;
  // The row outgrows its standard length when the highest entry needs it; entries without pages
  // stay zero.
  const uint32_t entries = std::max(standard, by_entry.rbegin()->first + 1);
  Bytes row(1 + 4 * entries, 0);
  Put8(row, 0, lf::usage_map::kReference);
  for (const auto& [j, list] : by_entry) {
    uint32_t bitmap_page = file.Allocate();
    std::span<uint8_t> bp = file.Page(bitmap_page);
    Put8(bp, 0, lf::page_type::kUsageBitmap);
    Put8(bp, 1, lf::usage_map::kBitmapPageMark);
    for (uint32_t p : list) {
      uint32_t bit = p - j * per_page;
      bp[lf::usage_map::kBitmapPageHeader + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    Put32(row, 1 + 4 * j, bitmap_page);
  }
  return row;
}

}  // namespace mklayout
