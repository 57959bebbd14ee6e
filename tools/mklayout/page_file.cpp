/*
 * Holds the pages of a database in memory and packs rows into data pages. Row bytes grow down from
 * the page end while the slot table grows up towards them, and low_ marks the lowest row byte. Add
 * writes the row, its slot and the header counters in one call, and RowBytes later finds a row
 * from the slots alone.
 */
#include "tools/mklayout/page_file.h"

#include "tools/mklayout/writer_format.h"

namespace mklayout {

namespace lf = layoutfile;

uint32_t PageFile::Allocate() {
  pages_.emplace_back(format_.page_size, 0);
  return count() - 1;
}

std::span<uint8_t> PageFile::Page(uint32_t number) {
  if (number >= pages_.size()) throw Error("internal: page " + std::to_string(number) + " missing");
  return pages_[number];
}

Bytes PageFile::Join() const {
  Bytes out;
  out.reserve(static_cast<size_t>(pages_.size()) * format_.page_size);
  for (const Bytes& p : pages_) out.insert(out.end(), p.begin(), p.end());
  return out;
}

DataPage::DataPage(PageFile& file, uint32_t page, uint32_t owner)
    : file_(&file), page_(page), low_(file.page_size()) {
  std::span<uint8_t> p = file.Page(page);
  Put8(p, 0, lf::page_type::kData);
  Put8(p, 1, 0x01);
  Put32(p, lf::page_header::kOwner, owner);
  WriteHeader();
}

// The 2 is the slot that the row itself needs.
size_t DataPage::MaxRow(const lf::FormatConstants& format) {
  return format.page_size - format.data_row_table - 2;
}

// Counts the new row's slot too: with three rows stored, the table is reckoned at four slots, 8
// bytes.
bool DataPage::Fits(size_t length) const {
  const auto& f = file_->format();
  size_t table_end = f.data_row_table + 2u * (rows_ + 1u);
  return rows_ < writer::kWriterRowsPerPage && table_end + length <= low_;
}

uint16_t DataPage::Add(std::span<const uint8_t> row, uint16_t flags) {
  if (!Fits(row.size())) throw Error("internal: row does not fit on page " + std::to_string(page_));
  std::span<uint8_t> p = file_->Page(page_);
  low_ -= static_cast<uint32_t>(row.size());
  PutBytes(p, low_, row);
  // Offset and flags share the slot; RowBytes masks the flags off again.
  Put16(p, file_->format().data_row_table + 2u * rows_, static_cast<uint16_t>(low_ | flags));
  ++rows_;
  WriteHeader();
  return static_cast<uint16_t>(rows_ - 1);
}

void DataPage::WriteHeader() {
  const auto& f = file_->format();
  std::span<uint8_t> p = file_->Page(page_);
  uint32_t table_end = f.data_row_table + 2u * rows_;
  Put16(p, lf::page_header::kFreeSpace, static_cast<uint16_t>(low_ - table_end));
  Put16(p, f.data_row_count, rows_);
}

std::span<uint8_t> RowBytes(PageFile& file, uint32_t page, uint16_t row) {
  const auto& f = file.format();
  std::span<uint8_t> p = file.Page(page);
  auto offset_of = [&](uint32_t r) -> uint32_t {
    size_t at = f.data_row_table + 2u * r;
    CheckRoom(p, at, 2);
    return (p[at] | (p[at + 1] << 8)) & lf::row_flag::kOffsetMask;
  };
  uint32_t start = offset_of(row);
  // A row ends where the one before it starts. On a 2048-byte page, rows of 10 and 20 bytes occupy
  // 2038 to 2048 and 2018 to 2038.
  uint32_t end = row == 0 ? f.page_size : offset_of(row - 1u);
  if (start > end || end > f.page_size) throw Error("internal: bad row bounds");
  return p.subspan(start, end - start);
}

}  // namespace mklayout
