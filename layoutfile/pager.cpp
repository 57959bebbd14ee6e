#include "layoutfile/pager.h"

#include <algorithm>

#include "layoutfile/error.h"

namespace layoutfile {

Pager::Pager(std::unique_ptr<ByteSource> source, const std::string& name)
    : source_(std::move(source)), name_(name) {
  const uint64_t size = source_->Size();
  std::vector<uint8_t> start(static_cast<size_t>(std::min<uint64_t>(size, kJet4.page_size)));
  source_->Read(0, start);
  header_ = ParseHeader(start, size, name_);
  page_count_ = static_cast<uint32_t>(
      std::min<uint64_t>(size / header_.format->page_size, 0xFFFFFF + 1ull));
}

std::shared_ptr<const Page> Pager::Read(uint32_t number) const {
  if (number >= page_count_) {
    Corrupt("a reference to page " + std::to_string(number) + " lies past the end of the file (" +
            std::to_string(page_count_) + " pages)");
  }
  auto page = std::make_shared<Page>();
  page->number = number;
  page->what = "page " + std::to_string(number) + " of " + name_;
  page->bytes.resize(header_.format->page_size);
  source_->Read(static_cast<uint64_t>(number) * header_.format->page_size, page->bytes);
  DecodePage(header_.database_key, number, page->bytes);
  return page;
}

std::shared_ptr<const Page> Pager::ReadTyped(uint32_t number, uint8_t type,
                                             const char* role) const {
  auto page = Read(number);
  if (page->bytes[0] != type) {
    Corrupt(std::string(role) + " page " + std::to_string(number) + " has type " +
            std::to_string(page->bytes[0]) + ", expected " + std::to_string(type));
  }
  return page;
}

void Pager::WriteRange(const Page& page, uint32_t offset, uint32_t len) {
  const uint32_t size = header_.format->page_size;
  if (page.bytes.size() != size || offset > size || len > size - offset) {
    throw Error(ErrorCode::kInvalidOperation, "A write outside page " +
                                                  std::to_string(page.number) + " of '" + name_ +
                                                  "' was refused.");
  }
  std::vector<uint8_t> stored = page.bytes;
  DecodePage(header_.database_key, page.number, stored);  // RC4 encodes and decodes alike
  source_->Write(static_cast<uint64_t>(page.number) * size + offset,
                 std::span<const uint8_t>(stored).subspan(offset, len));
}

void Pager::Sync() { source_->Sync(); }

void Pager::Corrupt(const std::string& detail) const {
  throw Error(ErrorCode::kCorrupt, "Damaged database '" + name_ + "': " + detail + ".");
}

}  // namespace layoutfile
