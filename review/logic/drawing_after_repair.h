// The layout view's drawing once a page is repaired: every re-keyed button
// carries its new key, and a duplicate that got its own slot back is drawn
// as a valid button, since there is nothing to re-learn for it. The other
// re-keyed buttons keep their colour: they are the ones to re-learn.
#pragma once

#include <vector>

#include "review/logic/page_drawing.h"
#include "review/logic/repair_outcome.h"

namespace review {

PageDrawing DrawingAfterRepair(const PageDrawing& before, const std::vector<RepairChange>& changes);

}  // namespace review
