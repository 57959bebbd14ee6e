// The page's buttons as a screen reader reads them: one entry per button
// (a button drawn twice, yellow and red, is one button both duplicated and
// invalid), in reading order, top to bottom and left to right, with what a
// listener needs to hear of each. From the same data the drawing uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "review/logic/page_drawing.h"
#include "review/logic/repair_outcome.h"

namespace review {

struct ReadButton {
  size_t drawn;  // index in PageDrawing::buttons of the copy drawn on top
  float x1, y1, x2, y2;
  std::string name;
  std::optional<int64_t> key;
  bool invalid = false;
  bool duplicate = false;
  bool rekeyed = false;  // got a new key: to re-learn
  bool kept = false;     // re-keyed, but handed its own key back
};

// `drawing` as drawn now; `changes` are the repair's, when the drawing is
// the one after the repair (DrawingAfterRepair), else empty.
std::vector<ReadButton> ReadingOrder(const PageDrawing& drawing,
                                     const std::vector<RepairChange>& changes = {});

// "Name, key 12, invalid, duplicate": the shown name, the key ("no key"),
// and the states that apply, as words.
std::string ButtonReading(const ReadButton& button);
// The states alone, comma separated; "valid" when none applies.
std::string ButtonStates(const ReadButton& button);

}  // namespace review
