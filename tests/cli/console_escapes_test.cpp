// A console that does not read escape sequences gets none: the progress
// bar's clear becomes a request to the console's functions, anything else
// is dropped.
#include "cli/console_escapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kpxcheck::ConsolePiece;
using kpxcheck::SplitEscapes;

// The pieces as "text|" for a piece followed by a clear, "text" otherwise.
std::vector<std::string> Shown(const std::string& text) {
  std::vector<std::string> out;
  for (const ConsolePiece& p : SplitEscapes(text))
    out.push_back(p.text + (p.clear_to_end ? "|" : ""));
  return out;
}

TEST(SplitEscapes, ClearsBecomeRequestsAndNoEscapeByteIsLeft) {
  struct Case {
    std::string text;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"plain line\n", {"plain line\n"}},
      {"", {""}},
      // The bar redrawn, then cleared before a result line.
      {"\r[###...] 1/3 files", {"\r[###...] 1/3 files"}},
      {"\r\x1b[K", {"\r|"}},
      {"\r\x1b[0Kfront.kpx: 2 pages\n", {"\r|", "front.kpx: 2 pages\n"}},
      {"a\x1b[Kb\x1b[K", {"a|", "b|"}},
      // Other sequences, and one cut off at the end, leave nothing behind.
      {"\x1b[1mbold\x1b[0m", {"bold"}},
      {"\x1b[2Kwhole line", {"whole line"}},
      {"tail\x1b[", {"tail"}},
      {"tail\x1b", {"tail"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << testing::PrintToString(c.text);
  }
}

}  // namespace
