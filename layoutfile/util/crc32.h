// CRC-32 with the polynomial zlib uses: the journal's check of its records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layoutfile {

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace layoutfile
