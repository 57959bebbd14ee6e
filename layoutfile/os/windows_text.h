// Two conversions for the Windows halves: UTF-8 text (paths, arguments) as
// the UTF-16 the system's W functions take, and the last error as text.
// Windows only.
#pragma once

#include <string>

namespace layoutfile {

// Paths and arguments arrive as UTF-8; the result holds no trailing NUL
// (c_str() gives the terminated form).
std::wstring Widen(const std::string& utf8);
// The system's text for GetLastError(), without its line break.
std::string LastErrorText();

}  // namespace layoutfile
