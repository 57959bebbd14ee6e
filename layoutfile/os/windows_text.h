// Text for the Windows halves: UTF-8 (paths, arguments) as the UTF-16 the
// system's W functions take, a command line's arguments, and the last error
// as text. Windows only.
#pragma once

#include <string>

namespace layoutfile {

// Paths and arguments arrive as UTF-8; the result holds no trailing NUL
// (c_str() gives the terminated form).
std::wstring Widen(const std::string& utf8);
// A path for the W functions that open, create and remove files: Widen's,
// and for a path as long as MAX_PATH allows or longer, its absolute long
// form (\\?\C:\..., \\?\UNC\server\...), which lifts that limit.
std::wstring WidePath(const std::string& utf8);
// Appends `arg` to a command line for CreateProcessW, after a blank unless
// the line is empty, quoted where the C runtime's parser needs it so that
// the program gets it back unchanged.
void AppendQuotedArgument(std::wstring& line, const std::wstring& arg);
// The system's text for GetLastError(), without its line break.
std::string LastErrorText();

}  // namespace layoutfile
