// Bounds-checked reads: the message of a read that falls outside the bytes.
#include "layoutfile/util/byte_view.h"

#include "layoutfile/error.h"

namespace layoutfile {

// The text is put together only once a check has failed, so a read that fits costs one comparison
// and no string work.
void ByteView::Fail(size_t offset, size_t len) const {
  throw Error(ErrorCode::kCorrupt, "Damaged database: a read of " + std::to_string(len) +
                                       " bytes at offset " + std::to_string(offset) +
                                       " runs past the end of " + What() +
                                       " (" + std::to_string(bytes_.size()) + " bytes).");
}

// The namer runs here, not when the view is made, so `owner_` must still be alive when a message
// is needed.
std::string ByteView::What() const { return name_ ? name_(owner_) : "a buffer"; }

// Lowest byte first: 34 12 01 reads as 0x011234.
uint32_t ByteView::U24(size_t offset) const {
  Check(offset, 3);
  const uint8_t* p = bytes_.data() + offset;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16);
}

uint64_t ByteView::U64(size_t offset) const {
  // One check covers both halves, since LoadU32 checks nothing itself.
  Check(offset, 8);
  return static_cast<uint64_t>(LoadU32(bytes_.data() + offset)) |
         (static_cast<uint64_t>(LoadU32(bytes_.data() + offset + 4)) << 32);
}

uint32_t ByteView::U32BigEndian(size_t offset) const {
  Check(offset, 4);
  return LoadU32BigEndian(bytes_.data() + offset);
}

}  // namespace layoutfile
