/*
 * Encodes a byte string as a long value: a 12-byte header, followed by the data or pointing to
 * rows on LVAL pages. Store picks the form by length; PutRow fills one open page and allocates
 * another when a row does not fit.
 */
#include "tools/mklayout/long_values.h"

#include <algorithm>

namespace mklayout {

namespace lf = layoutfile;

namespace {

uint32_t TagOwner() {
  const auto& tag = lf::long_value::kPageOwner;
  return static_cast<uint32_t>(tag[0]) | static_cast<uint32_t>(tag[1]) << 8 |
         static_cast<uint32_t>(tag[2]) << 16 | static_cast<uint32_t>(tag[3]) << 24;
}

Bytes Header(size_t length, uint8_t kind, uint32_t pg_row) {
  // Three bytes hold the length, as the fourth holds the kind: 300 is stored as 2C 01 00.
  if (length > 0xFFFFFF)
    throw Error("long value of " + std::to_string(length) + " bytes is too long");
  Bytes h;
  Append8(h, static_cast<uint8_t>(length));
  Append8(h, static_cast<uint8_t>(length >> 8));
  Append8(h, static_cast<uint8_t>(length >> 16));
  Append8(h, kind);
  Append32(h, pg_row);
  Append32(h, 0);
  return h;
}

}  // namespace

uint32_t LongValueWriter::PutRow(std::span<const uint8_t> row) {
  if (!page_ || !page_->Fits(row.size())) {
    page_.emplace(*file_, file_->Allocate(), TagOwner());
    pages_.push_back(page_->page());
  }
  uint16_t r = page_->Add(row);
  return lf::MakePgRow(page_->page(), r);
}

Bytes LongValueWriter::Store(std::span<const uint8_t> data) {
  if (data.size() <= kInlineLimit) {
    Bytes out = Header(data.size(), lf::long_value::kInline, 0);
    AppendBytes(out, data);
    return out;
  }
  const size_t max_row = DataPage::MaxRow(file_->format());
  if (data.size() <= max_row) {
    return Header(data.size(), lf::long_value::kSinglePage, PutRow(data));
  }
  // A chain: each row is [u32 next pg_row][chunk]. Written back to front so
  // every row knows its successor.
  const size_t chunk = max_row - 4;
  // Rounds up: max_row + 1 bytes make two pieces, the second holding 5 bytes.
  size_t pieces = (data.size() + chunk - 1) / chunk;
  uint32_t next = 0;
  // The last piece is written first with next 0, which ends the chain; afterwards next points to
  // the first piece.
  for (size_t k = pieces; k-- > 0;) {
    size_t begin = k * chunk;
    size_t len = std::min(chunk, data.size() - begin);
    Bytes row;
    Append32(row, next);
    AppendBytes(row, data.subspan(begin, len));
    next = PutRow(row);
  }
  return Header(data.size(), lf::long_value::kChained, next);
}

}  // namespace mklayout
