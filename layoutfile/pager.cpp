/*
 * Moves whole pages between a byte source and memory, decoding on the way in and encoding on the
 * way out. The constructor parses page 0, and the page size and key found there drive each later
 * read and write. Read returns a fresh decoded copy, so a changed page reaches the file only
 * through WriteRange or Commit. WriteRange leaves flushing to a later Sync, while Commit checks
 * its whole list before the first write, then flushes and updates the page count itself.
 */
#include "layoutfile/pager.h"

#include <algorithm>

#include "layoutfile/error.h"

namespace layoutfile {

Pager::Pager(std::unique_ptr<ByteSource> source, const std::string& name)
    : source_(std::move(source)), name_(name) {
  const uint64_t size = source_->Size();
  // The format is not known yet, so the larger Jet 4 page size is read, which also covers a Jet 3
  // page; a shorter file gives what it has.
  std::vector<uint8_t> start(static_cast<size_t>(std::min<uint64_t>(size, kJet4.page_size)));
  source_->Read(0, start);
  header_ = ParseHeader(start, size, name_);
  // Capped at 16777216 pages because row pointers keep only 24 bits for the page number.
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
  // Testing offset first keeps size - offset from wrapping. On a 4096-byte page, offset 4090 with
  // len 10 is refused, as 10 > 6.
  if (page.bytes.size() != size || offset > size || len > size - offset) {
    throw Error(ErrorCode::kInvalidOperation, "A write outside page " +
                                                  std::to_string(page.number) + " of '" + name_ +
                                                  "' was refused.");
  }
  // The whole page is encoded even for a short range, since each byte's keystream depends on its
  // position from the page start.
  std::vector<uint8_t> stored = page.bytes;
  DecodePage(header_.database_key, page.number, stored);  // RC4 encodes and decodes alike
  source_->Write(static_cast<uint64_t>(page.number) * size + offset,
                 std::span<const uint8_t>(stored).subspan(offset, len));
}

void Pager::Sync() { source_->Sync(); }

void Pager::Commit(const std::vector<const Page*>& pages) {
  const uint32_t size = header_.format->page_size;
  std::vector<const Page*> sorted(pages);
  std::sort(sorted.begin(), sorted.end(),
            [](const Page* a, const Page* b) { return a->number < b->number; });
  // Sorted order makes one pass enough: with 10 pages in the file, new pages 12, 10, 11 pass as
  // 10, 11, 12, while 11 alone is a gap.
  uint32_t next_new = page_count_;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Page& p = *sorted[i];
    const bool duplicate = i > 0 && sorted[i - 1]->number == p.number;
    const bool gap = p.number >= page_count_ && p.number != next_new;
    if (p.bytes.size() != size || duplicate || gap) {
      throw Error(ErrorCode::kInvalidOperation, "A write of page " + std::to_string(p.number) +
                                                    " of '" + name_ + "' was refused.");
    }
    if (p.number >= page_count_) ++next_new;
  }

  // The stored bytes of every existing page, to put back after a failure.
  std::vector<std::vector<uint8_t>> before;
  size_t done = 0;
  const uint32_t old_count = page_count_;
  try {
    for (; done < sorted.size(); ++done) {
      const Page& p = *sorted[done];
      std::vector<uint8_t> stored = p.bytes;
      DecodePage(header_.database_key, p.number, stored);  // RC4 encodes and decodes alike
      if (p.number < old_count) {
        before.emplace_back(size);
        source_->Read(static_cast<uint64_t>(p.number) * size, before.back());
      }
      source_->Write(static_cast<uint64_t>(p.number) * size, stored);
    }
    source_->Sync();
    // Raised only after the flush, so a failed commit leaves the old count in force.
    page_count_ = next_new;
  } catch (const Error&) {
    // Existing pages sort before new ones, so b steps through the saved copies in the order they
    // were made.
    for (size_t k = 0, b = 0; k < done; ++k) {
      const Page& p = *sorted[k];
      if (p.number >= old_count) continue;  // appended pages lie past the old end; harmless
      try {
        source_->Write(static_cast<uint64_t>(p.number) * size, before[b++]);
      } catch (const Error&) {
        // Keep restoring the others; the original error is what the user sees.
      }
    }
    try {
      source_->Sync();
    } catch (const Error&) {
    }
    throw;
  }
}

void Pager::Corrupt(const std::string& detail) const {
  throw Error(ErrorCode::kCorrupt, "Damaged database '" + name_ + "': " + detail + ".");
}

}  // namespace layoutfile
