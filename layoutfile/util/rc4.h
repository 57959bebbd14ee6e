// RC4, used by Jet for the header obfuscation and for encoded pages.
// Encoding and decoding are the same operation.
#pragma once

#include <cstdint>
#include <span>

namespace layoutfile {

void Rc4Apply(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace layoutfile
