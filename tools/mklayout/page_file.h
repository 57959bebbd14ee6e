// The pages of a database under construction, and data pages being filled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "layoutfile/pager/jet_format.h"
#include "tools/mklayout/bytes.h"

namespace mklayout {

class PageFile {
 public:
  explicit PageFile(const layoutfile::FormatConstants& format) : format_(format) {}

  // Appends an all-zero page and returns its number.
  uint32_t Allocate();
  std::span<uint8_t> Page(uint32_t number);
  uint32_t count() const { return static_cast<uint32_t>(pages_.size()); }
  const layoutfile::FormatConstants& format() const { return format_; }
  uint32_t page_size() const { return format_.page_size; }
  // All pages, in order.
  Bytes Join() const;

 private:
  const layoutfile::FormatConstants& format_;
  std::vector<Bytes> pages_;
};

// A data page (type 0x01) whose rows are packed downward from the page end.
class DataPage {
 public:
  // Writes the header of a fresh page; `owner` is the TDEF page (or the
  // "LVAL" tag, 0 for usage-map holders, 1 for the global map).
  DataPage(PageFile& file, uint32_t page, uint32_t owner);

  // Largest row that fits on an empty page.
  static size_t MaxRow(const layoutfile::FormatConstants& format);
  bool Fits(size_t length) const;
  // Stores a row with the given slot flags; returns its row number.
  uint16_t Add(std::span<const uint8_t> row, uint16_t flags = 0);
  uint32_t page() const { return page_; }
  uint16_t rows() const { return rows_; }

 private:
  void WriteHeader();

  PageFile* file_;
  uint32_t page_;
  uint16_t rows_ = 0;
  uint32_t low_;  // offset of the lowest stored row
};

// The stored bytes of row `row` of data page `page`, for patching pointers
// after the fact.
std::span<uint8_t> RowBytes(PageFile& file, uint32_t page, uint16_t row);

}  // namespace mklayout
