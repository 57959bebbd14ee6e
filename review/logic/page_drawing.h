// What the layout view draws for one page, in page units. Plain data so the
// code that queries the layout file needs no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace review {

enum class ButtonFill { kValid, kDuplicate, kInvalid };

// Horizontal, from (x1, y1) to (x2, y1).
struct DrawLine {
  float x1, y1, x2;
};

struct DrawButton {
  float x1, y1, x2, y2;
  ButtonFill fill;
  std::string name;
  std::optional<int64_t> key;
};

struct PageDrawing {
  std::vector<DrawLine> lines;
  // In paint order: duplicates, invalid, valid. A button that is both
  // duplicated and invalid appears twice, and the later copy wins.
  std::vector<DrawButton> buttons;
};

}  // namespace review
