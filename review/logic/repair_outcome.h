// Result of repairing one page, as the layout view shows it. Plain C++ so the
// repair itself needs no Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace review {

// One button that received a new key; coordinates in page units.
struct RepairChange {
  std::string button;
  float x1, y1, x2, y2;
  int64_t old_key, new_key;

  // A duplicate can be handed its own slot back: it is re-keyed but keeps
  // its key, so there is nothing to re-learn for it.
  bool key_changed() const { return old_key != new_key; }
};

struct RepairOutcome {
  enum class Status { kRepaired, kUnrepairable, kError } status;
  std::vector<RepairChange> changes;
  int error_number = 0;
  std::string error_text;
};

using RepairFn = std::function<RepairOutcome()>;

}  // namespace review
