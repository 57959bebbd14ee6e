// The one escape sequence kpxcheck writes (ESC [ K: clear to the end of the
// line, after the progress bar's carriage return), for a console that does
// not read escape sequences: it is done by the console's own functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kpxcheck {

struct ConsolePiece {
  std::string text;           // to write as it is
  bool clear_to_end = false;  // then clear from the cursor to the line's end
};

// `text` cut at its escape sequences: each ESC [ K ends a piece that asks
// for the clear; any other sequence is dropped, so no escape byte shows.
std::vector<ConsolePiece> SplitEscapes(std::string_view text);

}  // namespace kpxcheck
