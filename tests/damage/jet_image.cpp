/*
 * Locates and rewrites structures in a Jet file held as plain bytes, using the engine's format
 * constants but not its reader. LoadSample fills the image and picks the format, which the page
 * accessors need before they can work. Page and row numbers are turned into file offsets, which
 * the Get and Put methods read or write, throwing when an offset lies past the end. The searches
 * scan pages in ascending order and return the first match, or nothing.
 */
#include "damage/jet_image.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace damage {

namespace lf = layoutfile;

uint16_t JetImage::Get16(size_t offset) const {
  // Little-endian: the bytes 34 12 give 0x1234.
  return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

uint32_t JetImage::Get32(size_t offset) const {
  // The high half is widened before the shift, because shifting it as an int could overflow.
  return Get16(offset) | uint32_t{Get16(offset + 2)} << 16;
}

void JetImage::Put16(size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void JetImage::Put32(size_t offset, uint32_t value) {
  Put16(offset, static_cast<uint16_t>(value));
  Put16(offset + 2, static_cast<uint16_t>(value >> 16));
}

uint16_t JetImage::RowCount(uint32_t page) const {
  return Get16(PageStart(page) + format->data_row_count);
}

size_t JetImage::SlotOffset(uint32_t page, uint16_t row) const {
  return PageStart(page) + format->data_row_table + 2 * size_t{row};
}

// Rows fill a page from its end downwards, so a row ends where the one before it starts, and row 0
// ends with the page. With entries 2000 and 1950, row 1 covers 1950 up to 2000.
std::pair<size_t, size_t> JetImage::RowBounds(uint32_t page, uint16_t row) const {
  const uint16_t mask = lf::row_flag::kOffsetMask;
  const size_t start = Get16(SlotOffset(page, row)) & mask;
  const size_t end = row == 0 ? page_size() : Get16(SlotOffset(page, row - 1)) & mask;
  if (start > end || end > page_size()) throw std::runtime_error("sample row out of bounds");
  return {PageStart(page) + start, PageStart(page) + end};
}

JetImage LoadSample(const std::string& file) {
  std::ifstream in(std::string(KPX_SAMPLES_DIR) + "/" + file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read sample " + file);
  JetImage image;
  image.sample = file;
  image.bytes.assign(std::istreambuf_iterator<char>(in), {});
  const uint8_t version = image.bytes.at(lf::header::kVersion);
  // Any version other than Jet 3 is taken as Jet 4, so this suits known samples, not arbitrary
  // files.
  image.format = version == lf::header::kVersionJet3 ? &lf::kJet3 : &lf::kJet4;
  return image;
}

size_t UsageMapRow(const JetImage& image, uint32_t tdef_page) {
  const uint32_t pg_row = image.Get32(image.PageStart(tdef_page) + image.format->tdef_usage_map);
  return image.RowBounds(lf::PageOf(pg_row), static_cast<uint16_t>(lf::RowOf(pg_row))).first;
}

std::optional<uint32_t> FirstMappedPage(const JetImage& image, uint32_t tdef_page) {
  const uint32_t pg_row = image.Get32(image.PageStart(tdef_page) + image.format->tdef_usage_map);
  auto [start, end] = image.RowBounds(lf::PageOf(pg_row), static_cast<uint16_t>(lf::RowOf(pg_row)));
  // Other map types do not hold the bitmap in this row, so they give no answer.
  if (image.bytes.at(start) != lf::usage_map::kInline) return std::nullopt;
  const uint32_t first = image.Get32(start + 1);
  for (size_t i = start + lf::usage_map::kInlineHeader; i < end; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      if (image.bytes[i] & (1 << bit)) {
        // Bit 3 of the third bitmap byte stands for page first + 2 * 8 + 3, that is first + 19.
        return first + static_cast<uint32_t>((i - start - lf::usage_map::kInlineHeader) * 8 + bit);
      }
    }
  }
  return std::nullopt;
}

std::optional<Slot> FindOverflowPointer(const JetImage& image) {
  for (uint32_t page = 1; page < image.page_count(); ++page) {
    if (image.PageType(page) != lf::page_type::kData) continue;
    const uint16_t rows = image.RowCount(page);
    // An implausible count would lead the loop to read slots outside the row table, so the page is
    // skipped.
    if (rows > lf::kMaxRowsPerPage) continue;
    for (uint16_t row = 0; row < rows; ++row) {
      const uint16_t entry = image.Get16(image.SlotOffset(page, row));
      if ((entry & lf::row_flag::kFlagMask) == lf::row_flag::kOverflow) return Slot{page, row};
    }
  }
  return std::nullopt;
}

namespace {

bool IsLongValuePage(const JetImage& image, uint32_t page) {
  // Lets callers pass a page number taken from raw data. It also keeps the iterator arithmetic
  // below inside the buffer.
  if (page == 0 || page >= image.page_count()) return false;
  if (image.PageType(page) != lf::page_type::kData) return false;
  const size_t owner = image.PageStart(page) + 4;
  return std::string(image.bytes.begin() + owner, image.bytes.begin() + owner + 4) ==
         lf::long_value::kPageOwner;
}

}  // namespace

std::optional<Slot> FindLongValueLink(const JetImage& image) {
  for (uint32_t page = 1; page < image.page_count(); ++page) {
    if (!IsLongValuePage(image, page)) continue;
    const uint16_t rows = image.RowCount(page);
    if (rows > lf::kMaxRowsPerPage) continue;
    for (uint16_t row = 0; row < rows; ++row) {
      if (image.Get16(image.SlotOffset(page, row)) & lf::row_flag::kFlagMask) continue;
      auto [start, end] = image.RowBounds(page, row);
      // A link needs its four pointer bytes and at least one byte of data.
      if (end - start <= 4) continue;
      const uint32_t next = image.Get32(start);
      const uint32_t next_page = lf::PageOf(next);
      // An unchained value has plain data in these four bytes, so they count as a link only if
      // they name an existing row on another or the same long-value page.
      if (IsLongValuePage(image, next_page) && lf::RowOf(next) < image.RowCount(next_page)) {
        return Slot{page, row};
      }
    }
  }
  return std::nullopt;
}

}  // namespace damage
