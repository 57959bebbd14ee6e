// RC4, used for the page-0 header mask and for encoded pages. The builder
// keeps its own copy on purpose: it checks the engine's reader, so it shares
// none of the engine's code.
#pragma once

#include <cstdint>
#include <span>

namespace mklayout {

// XORs `data` with the RC4 keystream of `key` (encoding and decoding are the
// same operation).
void Rc4Apply(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace mklayout
