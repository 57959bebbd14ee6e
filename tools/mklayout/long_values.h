// Memo and OLE values: inline in the row when short, else in LVAL rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/mklayout/page_file.h"

namespace mklayout {

class LongValueWriter {
 public:
  explicit LongValueWriter(PageFile& file) : file_(&file) {}

  // Returns the bytes that go into the row: the 12-byte header, followed by
  // the data itself when it is stored inline.
  Bytes Store(std::span<const uint8_t> data);

  // Values up to this many bytes stay in the row.
  static constexpr size_t kInlineLimit = 64;

  // LVAL pages this writer filled, ascending.
  const std::vector<uint32_t>& pages() const { return pages_; }

 private:
  uint32_t PutRow(std::span<const uint8_t> row);  // returns its pg_row

  PageFile* file_;
  std::optional<DataPage> page_;
  std::vector<uint32_t> pages_;
};

}  // namespace mklayout
