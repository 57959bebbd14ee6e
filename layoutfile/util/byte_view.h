// Bounds-checked little-endian reads over a span of bytes.
//
// Every getter checks offset + size against the span and throws a
// kCorrupt error that names the structure being read, so no read of file
// bytes can leave its buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace layoutfile {

class ByteView {
 public:
  // Puts the name of what `owner` holds together, for a message.
  using Namer = std::string (*)(const void* owner);

  ByteView() = default;
  // `what` names the structure for messages, e.g. "page 12 of nwind.mdb".
  ByteView(std::span<const uint8_t> bytes, const std::string* what)
      : bytes_(bytes), owner_(what), name_(what ? &TextName : nullptr) {}
  // The name comes from `name(owner)`, made only when a message needs it.
  ByteView(std::span<const uint8_t> bytes, const void* owner, Namer name)
      : bytes_(bytes), owner_(owner), name_(name) {}

  size_t size() const { return bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }
  bool Has(size_t offset, size_t len) const {
    return offset <= bytes_.size() && len <= bytes_.size() - offset;
  }

  // The common reads are inline: they run for every field of every row.
  uint8_t U8(size_t offset) const {
    Check(offset, 1);
    return bytes_[offset];
  }
  uint16_t U16(size_t offset) const {
    Check(offset, 2);
    return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  uint32_t U24(size_t offset) const;
  uint32_t U32(size_t offset) const {
    Check(offset, 4);
    const uint8_t* p = bytes_.data() + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  uint64_t U64(size_t offset) const;
  uint32_t U32BigEndian(size_t offset) const;
  // A sub-view; throws if it does not fit.
  ByteView Sub(size_t offset, size_t len) const {
    Check(offset, len);
    return ByteView(bytes_.subspan(offset, len), owner_, name_);
  }
  std::span<const uint8_t> Span(size_t offset, size_t len) const { return Sub(offset, len).bytes_; }

  [[noreturn]] void Fail(size_t offset, size_t len) const;
  // What the bytes are, for messages.
  std::string What() const;

 private:
  static std::string TextName(const void* what) { return *static_cast<const std::string*>(what); }
  void Check(size_t offset, size_t len) const {
    if (!Has(offset, len)) Fail(offset, len);
  }
  std::span<const uint8_t> bytes_;
  const void* owner_ = nullptr;
  Namer name_ = nullptr;
};

// Unchecked little-endian helpers for buffers whose size the caller knows.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Big-endian, as index entries store numbers and pointers.
inline uint32_t LoadU32BigEndian(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace layoutfile
