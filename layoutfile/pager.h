// Reads (and, for the write side, writes) whole pages, decoding encoded ones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layoutfile/byte_source.h"
#include "layoutfile/byte_view.h"
#include "layoutfile/header.h"

namespace layoutfile {

// A decoded page and a checked view of it.
struct Page {
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  std::string what;  // "page N of FILE", for messages
  ByteView view() const { return ByteView(bytes, &what); }
};

class Pager {
 public:
  Pager(std::unique_ptr<ByteSource> source, const std::string& name);

  const Header& header() const { return header_; }
  const FormatConstants& format() const { return *header_.format; }
  const std::string& name() const { return name_; }
  uint32_t page_count() const { return page_count_; }
  bool writable() const { return source_->writable(); }

  // The decoded page; throws kCorrupt if it lies outside the file.
  std::shared_ptr<const Page> Read(uint32_t number) const;
  // Like Read, but also checks the page type byte.
  std::shared_ptr<const Page> ReadTyped(uint32_t number, uint8_t type, const char* role) const;

  // Encodes `page` as stored and writes only the bytes [offset, offset+len)
  // of it. Encoding is a stream cipher, so other bytes stay unchanged.
  void WriteRange(const Page& page, uint32_t offset, uint32_t len);
  void Sync();

  // Writes whole decoded pages as one change and makes it durable. A page
  // numbered page_count() or above extends the file; new pages must follow
  // on from the current end without a gap. A file source is changed under a
  // rollback journal (journal.h): after a crash at any moment the next open
  // finds every page as it was or all of them changed. On a failure the old
  // pages are put back before the error is rethrown.
  void Commit(const std::vector<const Page*>& pages);

  [[noreturn]] void Corrupt(const std::string& detail) const;

 private:
  std::unique_ptr<ByteSource> source_;
  std::string name_;
  Header header_;
  uint32_t page_count_ = 0;
  // Pages handed out lately, for reuse once their holders let go.
  mutable std::array<std::shared_ptr<Page>, 8> pool_;
  mutable size_t next_spare_ = 0;
};

}  // namespace layoutfile
