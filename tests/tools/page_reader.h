// A small, independent decoder of generated files for structural checks:
// pages by type, data-page rows and index entries. Written from the format
// notes, not from the writer, so the two can disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "layoutfile/pager/jet_format.h"

namespace mklayout::testing {

class PageReader {
 public:
  // Decodes RC4-encoded pages when the header names a key.
  PageReader(std::vector<uint8_t> bytes, const layoutfile::FormatConstants& format);

  uint32_t page_count() const { return static_cast<uint32_t>(bytes_.size() / format_.page_size); }
  std::span<const uint8_t> Page(uint32_t n) const;
  uint8_t Type(uint32_t n) const { return Page(n)[0]; }
  uint32_t U32(uint32_t page, uint32_t offset) const;
  uint16_t U16(uint32_t page, uint32_t offset) const;
  uint32_t database_key() const { return key_; }

  struct Slot {
    uint16_t flags;
    std::span<const uint8_t> bytes;
  };
  std::vector<Slot> Rows(uint32_t page) const;

  struct IndexEntry {
    std::vector<uint8_t> bytes;  // whole entry, prefix restored
    uint32_t child = 0;          // node pages
  };
  // Entries of an index page, in stored order.
  std::vector<IndexEntry> IndexEntries(uint32_t page) const;

 private:
  std::vector<uint8_t> bytes_;
  const layoutfile::FormatConstants& format_;
  uint32_t key_ = 0;
};

}  // namespace mklayout::testing
