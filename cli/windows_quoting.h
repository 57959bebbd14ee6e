// One argument of a Windows command line, quoted so that the C runtime's
// parser gives it back unchanged. Plain text work, built on every platform.
#pragma once

#include <string>

namespace kpxcheck {

// Appends `arg` to `line`, after a space unless `line` is empty; quoted
// where it holds a space, tab, line break or quote, or is empty.
// Backslashes count only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg);

}  // namespace kpxcheck
