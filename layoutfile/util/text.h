// Text decoding: Jet 3 code pages, Jet 4 UCS-2 and its compression.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace layoutfile {

// UCS-2LE bytes to UTF-8 (an odd trailing byte is dropped; lone surrogates
// become U+FFFD).
std::string DecodeUcs2(std::string_view bytes);
// Jet 4 text: UCS-2LE, or the compressed form that starts with FF FE.
std::string DecodeJet4Text(std::string_view bytes);
// Single-byte (or DBCS) text in a Windows code page to UTF-8. 1252 is built
// in; others go through the platform's converter.
std::string DecodeCodePage(std::string_view bytes, uint16_t code_page);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace layoutfile
