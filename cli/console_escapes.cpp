/*
 * Cuts text into pieces to print, turning ESC [ K into a clear request and dropping other
 * sequences, even one cut off by the end of the text.
 */
#include "cli/console_escapes.h"

namespace kpxcheck {

std::vector<ConsolePiece> SplitEscapes(std::string_view text) {
  std::vector<ConsolePiece> pieces(1);
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b') {
      pieces.back().text += text[i++];
      continue;
    }
    // ESC [ parameters final-byte, or ESC and one more byte.
    size_t end = i + 1;
    char final = 0;
    if (end < text.size() && text[end] == '[') {
      ++end;
      while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
      const std::string_view parameters = text.substr(i + 2, end - i - 2);
      if (end < text.size()) final = text[end++];
      // ESC [ 1 K has another parameter and is dropped without a clear.
      if (final == 'K' && (parameters.empty() || parameters == "0")) {  // from the cursor on
        pieces.back().clear_to_end = true;
        pieces.emplace_back();
      }
    } else if (end < text.size()) {
      ++end;
    }
    i = end;
  }
  // Removes the empty piece opened after a closing clear; one piece always remains.
  if (pieces.size() > 1 && pieces.back().text.empty()) pieces.pop_back();
  return pieces;
}

}  // namespace kpxcheck
