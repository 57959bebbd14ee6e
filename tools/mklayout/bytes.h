// Little-endian stores into byte buffers; every store checks its bounds.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tools/mklayout/description.h"

namespace mklayout {

using Bytes = std::vector<uint8_t>;

// The offset is tested first so that the subtraction cannot wrap, and offset + n, which could
// overflow, is never formed. An empty store right at the end passes.
inline void CheckRoom(std::span<const uint8_t> buf, size_t offset, size_t n) {
  if (offset > buf.size() || n > buf.size() - offset) {
    throw Error("internal: store of " + std::to_string(n) + " bytes at " + std::to_string(offset) +
                " outside a buffer of " + std::to_string(buf.size()));
  }
}

inline void Put8(std::span<uint8_t> buf, size_t offset, uint8_t v) {
  CheckRoom(buf, offset, 1);
  buf[offset] = v;
}

inline void Put16(std::span<uint8_t> buf, size_t offset, uint16_t v) {
  CheckRoom(buf, offset, 2);
  // Shifts give the same order on any host: 0x1234 is stored as 34 12.
  buf[offset] = static_cast<uint8_t>(v);
  buf[offset + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(std::span<uint8_t> buf, size_t offset, uint32_t v) {
  // Checks all four bytes before the first is stored, so a refused store changes nothing.
  CheckRoom(buf, offset, 4);
  for (int i = 0; i < 4; ++i) buf[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutBytes(std::span<uint8_t> buf, size_t offset, std::span<const uint8_t> src) {
  CheckRoom(buf, offset, src.size());
  // An empty span may hold a null pointer, which memcpy must not be given.
  if (!src.empty()) std::memcpy(buf.data() + offset, src.data(), src.size());
}

// The Append functions grow the buffer and so need no bounds check.
inline void Append8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Append64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void AppendDouble(Bytes& b, double d) {
  uint64_t bits;
  // Copies the bit pattern, where a pointer cast would break the aliasing rules.
  std::memcpy(&bits, &d, sizeof bits);
  Append64(b, bits);
}
inline void AppendBytes(Bytes& b, std::span<const uint8_t> src) {
  // src must not point into b, because insert may move the storage it reads from.
  b.insert(b.end(), src.begin(), src.end());
}

}  // namespace mklayout
