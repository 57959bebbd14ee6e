#include "review/logic/drawing_after_repair.h"

namespace review {

PageDrawing DrawingAfterRepair(const PageDrawing& before,
                               const std::vector<RepairChange>& changes) {
  PageDrawing after = before;
  std::vector<bool> claimed(after.buttons.size(), false);
  for (const RepairChange& c : changes) {
    // A button both duplicated and invalid is drawn twice, yellow then red:
    // a change claims one faulty copy of each colour. Identical copies of
    // one button are claimed one per change.
    bool took_duplicate = false, took_invalid = false;
    for (size_t i = 0; i < after.buttons.size(); ++i) {
      DrawButton& b = after.buttons[i];
      if (claimed[i] || b.fill == ButtonFill::kValid) continue;
      if (b.x1 != c.x1 || b.y1 != c.y1 || b.x2 != c.x2 || b.y2 != c.y2 || b.name != c.button ||
          b.key != c.old_key) {
        continue;
      }
      bool& took = b.fill == ButtonFill::kDuplicate ? took_duplicate : took_invalid;
      if (took) continue;
      took = true;
      claimed[i] = true;
      b.key = c.new_key;
      if (!c.key_changed()) b.fill = ButtonFill::kValid;
    }
  }
  return after;
}

}  // namespace review
