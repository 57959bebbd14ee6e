// Shared state of the layout view and the repair: set up for every page
// shown, consumed by its repair. One per thread, like inspection::Global.
#pragma once

#include <string>

#include "review/logic/key_slots.h"

namespace review {

struct ReviewState {
  KeySlotTable KeySlotFree;
  std::string KeyListSeparator;
};

extern thread_local ReviewState Review;

}  // namespace review
