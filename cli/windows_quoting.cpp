/*
 * Appends one argument at a time to a command line, escaping backslashes by what follows them.
 */
#include "cli/windows_quoting.h"

namespace kpxcheck {

void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote comes next, so a trailing run is doubled: one backslash becomes two and the
  // quote still ends the argument.
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

}  // namespace kpxcheck
