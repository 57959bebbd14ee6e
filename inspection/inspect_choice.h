// Whether the main window's choice can be inspected, and if not, why: the
// window says so beside a greyed Inspect.
#pragma once

#include <string>

namespace inspection {

struct InspectChoice {
  std::string typed;                // the file name box's text
  std::string selected;             // the file chosen in the list; empty for none
  bool box_names_selected = false;  // the box names that file
  bool selected_exists = false;     // it still exists under exactly the listed name
};

// Empty when Inspect may be pressed; otherwise one sentence that says why
// not and what to do.
std::string WhyInspectIsOff(const InspectChoice& choice);

}  // namespace inspection
