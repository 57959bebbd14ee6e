/*
 * Decodes a whole file held in memory and hands out views of its pages, rows and index entries.
 * The constructor checks the size, recovers the database key and decodes the pages in place, so
 * the accessors afterwards read plain bytes. Page and Rows return spans into that buffer, which
 * stay valid only while the reader lives. The format constants are held by reference and must
 * outlive it too.
 */
#include "page_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "layoutfile/util/rc4.h"

namespace mklayout::testing {

namespace lf = layoutfile;

PageReader::PageReader(std::vector<uint8_t> bytes, const lf::FormatConstants& format)
    : bytes_(std::move(bytes)), format_(format) {
  if (bytes_.size() < format_.page_size || bytes_.size() % format_.page_size != 0) {
    throw std::runtime_error("not a whole number of pages");
  }
  // The mask is lifted from a copy, so page 0 in the buffer stays as stored.
  std::vector<uint8_t> header(bytes_.begin() + lf::header::kMaskStart,
                              bytes_.begin() + lf::header::kMaskStart + format_.header_mask_len);
  lf::Rc4Apply(lf::header::kMaskKey, header);
  size_t at = lf::header::kDatabaseKey - lf::header::kMaskStart;
  key_ = header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
         static_cast<uint32_t>(header[at + 3]) << 24;
  if (key_ == 0) return;
  for (uint32_t n = 1; n < page_count(); ++n) {
    // Each page has its own key, the database key XORed with the page number, low byte first: key
    // 0x01020304 on page 5 gives the bytes 01 03 02 01. Page 0 is not encoded this way.
    uint32_t k = key_ ^ n;
    const uint8_t kb[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                           static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
    lf::Rc4Apply(
        kb, std::span<uint8_t>(bytes_).subspan(size_t{n} * format_.page_size, format_.page_size));
  }
}

std::span<const uint8_t> PageReader::Page(uint32_t n) const {
  if (n >= page_count()) throw std::runtime_error("page out of range");
  return std::span<const uint8_t>(bytes_).subspan(size_t{n} * format_.page_size, format_.page_size);
}

uint32_t PageReader::U32(uint32_t page, uint32_t offset) const {
  // The caller must keep offset + 4 within the page; subspan does not check it.
  auto p = Page(page).subspan(offset, 4);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t PageReader::U16(uint32_t page, uint32_t offset) const {
  auto p = Page(page).subspan(offset, 2);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::vector<PageReader::Slot> PageReader::Rows(uint32_t page) const {
  std::vector<Slot> out;
  uint16_t count = U16(page, format_.data_row_count);
  // Rows fill the page from its end downward, so each ends where the previous one starts. On a
  // 2048-byte page, offsets 2000 and 1950 give rows of 48 and 50 bytes.
  uint32_t end = format_.page_size;
  for (uint16_t r = 0; r < count; ++r) {
    uint16_t entry = U16(page, format_.data_row_table + 2u * r);
    uint32_t start = entry & lf::row_flag::kOffsetMask;
    if (start > end) throw std::runtime_error("row bounds");
    out.push_back({static_cast<uint16_t>(entry & lf::row_flag::kFlagMask),
                   Page(page).subspan(start, end - start)});
    end = start;
  }
  return out;
}

std::vector<PageReader::IndexEntry> PageReader::IndexEntries(uint32_t page) const {
  auto p = Page(page);
  const bool node = p[0] == lf::page_type::kIndexNode;
  uint32_t prefix = format_.idx_prefix_len_size == 1 ? p[format_.idx_prefix_len]
                                                     : U16(page, format_.idx_prefix_len);
  std::vector<IndexEntry> out;
  std::vector<uint8_t> first;
  uint32_t start = 0;
  const uint32_t region = format_.page_size - format_.idx_entries_start;
  for (uint32_t b = 1; b <= region; ++b) {
    // A set bit b means an entry ends b bytes into the entry area. With bits 10 and 17 set and a
    // prefix of 3, the first entry is 10 bytes; the second stores 7 and borrows 3 from the first.
    if (!(p[format_.idx_bitmap + b / 8] & (1u << (b % 8)))) continue;
    std::vector<uint8_t> e;
    if (!out.empty()) e.assign(first.begin(), first.begin() + prefix);
    auto stored = p.subspan(format_.idx_entries_start + start, b - start);
    e.insert(e.end(), stored.begin(), stored.end());
    // Kept before the child pointer is cut off, since the prefix counts bytes of the entry as
    // stored.
    if (out.empty()) first = e;
    IndexEntry entry;
    if (node) {
      size_t n = e.size();
      // The child page number is stored high byte first, unlike the numbers U32 reads.
      entry.child =
          static_cast<uint32_t>(e[n - 4]) << 24 | e[n - 3] << 16 | e[n - 2] << 8 | e[n - 1];
      e.resize(n - 4);
    }
    entry.bytes = std::move(e);
    out.push_back(std::move(entry));
    start = b;
  }
  return out;
}

}  // namespace mklayout::testing
