// Text as the formats store it: Jet 3 in a single-byte code page, Jet 4 as
// UCS-2LE (never compressed here; both readers accept either).
#pragma once

#include <cstdint>
#include <string>

#include "tools/mklayout/bytes.h"

namespace mklayout {

// UTF-8 to the Windows code page `codepage`; throws Error naming `what` when
// a character has no byte there.
Bytes EncodeCodePage(const std::string& utf8, uint16_t codepage, const std::string& what);
// UTF-8 to UCS-2LE; characters beyond the BMP are refused.
Bytes EncodeUcs2(const std::string& utf8, const std::string& what);
// Jet 4 compressed form: the 0xFF 0xFE marker, then one byte per character.
// Used only when every character lies in U+0001..U+00FF; other text (and
// empty text) stays UCS-2LE.
Bytes EncodeCompressed(const std::string& utf8, const std::string& what);
// ASCII lower case, for names that compare without regard to case.
std::string Lower(std::string s);
// Number of characters (code points) in UTF-8 text.
size_t CountChars(const std::string& utf8);

}  // namespace mklayout
