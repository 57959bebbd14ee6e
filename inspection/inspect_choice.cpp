/*
 * Gives the first reason that rules out inspecting the window's choice, testing the typed text
 * before the selection and its existence.
 */
#include "inspection/inspect_choice.h"

namespace inspection {

std::string WhyInspectIsOff(const InspectChoice& c) {
  if (c.typed.empty()) {
    return "Choose a layout file in the list, or type its name.";
  }
  if (c.selected.empty() || !c.box_names_selected) {
    // Text with a separator may point outside the folder, so only a bare name gets "in this
    // folder".
    const bool path = c.typed.find_first_of("/\\") != std::string::npos;
    return "There is no layout file '" + c.typed + "'" + (path ? "" : " in this folder") + ".";
  }
  if (!c.selected_exists) {
    return "'" + c.selected + "' is no longer in this folder.";
  }
  return {};
}

}  // namespace inspection
