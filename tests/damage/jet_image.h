// A sample file held in memory, with the few raw accessors the damage cases
// need to find a structure and break it. Plain (not RC4-encoded) files only,
// except where a case damages bytes blindly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layoutfile/pager/jet_format.h"

namespace damage {

struct JetImage {
  std::string sample;  // file name inside the samples folder
  std::vector<uint8_t> bytes;
  const layoutfile::FormatConstants* format = nullptr;

  uint32_t page_size() const { return format->page_size; }
  uint32_t page_count() const { return static_cast<uint32_t>(bytes.size() / page_size()); }
  size_t PageStart(uint32_t page) const { return size_t{page} * page_size(); }

  uint16_t Get16(size_t offset) const;
  uint32_t Get32(size_t offset) const;
  void Put16(size_t offset, uint16_t value);
  void Put32(size_t offset, uint32_t value);

  uint8_t PageType(uint32_t page) const { return bytes.at(PageStart(page)); }
  uint16_t RowCount(uint32_t page) const;
  // File offset of the row-offset entry of `row`.
  size_t SlotOffset(uint32_t page, uint16_t row) const;
  // File offsets [start, end) of the bytes of `row`.
  std::pair<size_t, size_t> RowBounds(uint32_t page, uint16_t row) const;
};

// Reads a sample; the format comes from its version byte.
JetImage LoadSample(const std::string& file);

// The first page that an inline (type 0) owned-pages map of the table lists.
std::optional<uint32_t> FirstMappedPage(const JetImage& image, uint32_t tdef_page);

// File offset of the owned-pages map row of the table.
size_t UsageMapRow(const JetImage& image, uint32_t tdef_page);

struct Slot {
  uint32_t page;
  uint16_t row;
};

// The first data-page slot whose flags are exactly 0x4000 (an overflow pointer).
std::optional<Slot> FindOverflowPointer(const JetImage& image);

// The first live row of a long-value page that starts with a pointer to
// another long-value row: one link of a chained value.
std::optional<Slot> FindLongValueLink(const JetImage& image);

}  // namespace damage
