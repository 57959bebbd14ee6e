// Usage maps: which pages a table (or index) owns, read and located bit by
// bit. Every walk over a map's bits goes through ForEachMapBit, and every
// bit is found through PlaceOfBit, so the bit order is told here only.
//
// A map is a row. An inline map holds a start page and a bitmap: bit i lists
// page start + i. A reference map holds the numbers of bitmap pages: bit i
// of the j-th lists page j * PagesPerBitmapPage + i.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "layoutfile/pager/pager.h"

namespace layoutfile {

// Where bit `i` of a map's bitmap lies: byte i / 8, lowest bit first.
struct MapBitPlace {
  uint32_t byte;
  uint8_t mask;
};
constexpr MapBitPlace PlaceOfBit(uint64_t i) {
  return {static_cast<uint32_t>(i / 8), static_cast<uint8_t>(1u << (i % 8))};
}

// Calls visit(first + i) for each bit i set in `bits`, ascending.
template <class Visit>
inline void ForEachMapBit(std::span<const uint8_t> bits, uint64_t first, Visit&& visit) {
  for (size_t i = 0; i < bits.size(); ++i) {
    const uint8_t byte = bits[i];
    if (byte == 0) continue;
    for (int b = 0; b < 8; ++b) {
      if (byte & (1u << b)) visit(first + i * 8 + b);
    }
  }
}

// The bitmap of an inline map whose row is bytes [start, end) of `page`,
// a row that holds at least the map's header.
inline std::span<const uint8_t> InlineMapBits(std::span<const uint8_t> page, uint32_t start,
                                              uint32_t end) {
  return page.subspan(start + usage_map::kInlineHeader, end - start - usage_map::kInlineHeader);
}

// Pages one bitmap page of a reference map lists.
inline uint32_t PagesPerBitmapPage(const FormatConstants& f) {
  return (f.page_size - usage_map::kBitmapPageHeader) * 8;
}
// Where a reference map's j-th bitmap page number lies in its row.
constexpr uint64_t ReferenceEntryAt(uint64_t j) { return 1 + 4 * j; }

// The bytes of the row that a pg_row pointer names, on a data page.
std::vector<uint8_t> ReadPointedRow(const Pager& pager, uint32_t pg_row, const char* role);

// The pages listed by the usage map stored at `pg_row`, ascending.
std::vector<uint32_t> ReadUsageMap(const Pager& pager, uint32_t pg_row);

}  // namespace layoutfile
