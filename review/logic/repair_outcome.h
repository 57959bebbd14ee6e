// Result of repairing one page, as the layout view shows it. Plain C++ so the
// repair itself needs no Qt.
#pragma once

#include <cstddef>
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
  // For kError: empty, or what the failed write left in the file all the
  // same (RepairPage).
  std::vector<RepairChange> changes;
  int error_number = 0;
  std::string error_text;
  // For kUnrepairable: the buttons to re-key and the free slots there were.
  size_t faulty_buttons = 0;
  size_t free_slots = 0;
};

using RepairFn = std::function<RepairOutcome()>;

}  // namespace review
