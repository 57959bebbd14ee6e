// Shared state of the layout view and the repair: set up for every page
// shown, consumed by its repair.
#pragma once

#include <string>

#include "review/logic/key_slots.h"

namespace review {

struct ReviewState {
  KeySlotTable KeySlotFree;
  std::string KeyListSeparator;
};

extern ReviewState Review;

}  // namespace review
