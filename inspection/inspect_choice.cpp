#include "inspection/inspect_choice.h"

namespace inspection {

InspectOff WhyInspectIsOffText(const InspectChoice& c) {
  if (c.typed.empty()) {
    return {QT_TRANSLATE_NOOP("InspectChoice", "Choose a layout file in the list, or type its name."),
            {}};
  }
  if (c.selected.empty() || !c.box_names_selected) {
    const bool path = c.typed.find_first_of("/\\") != std::string::npos;
    return {path ? QT_TRANSLATE_NOOP("InspectChoice", "There is no layout file '%1'.")
                 : QT_TRANSLATE_NOOP("InspectChoice", "There is no layout file '%1' in this folder."),
            c.typed};
  }
  if (!c.selected_exists) {
    return {QT_TRANSLATE_NOOP("InspectChoice", "'%1' is no longer in this folder."), c.selected};
  }
  return {};
}

std::string WhyInspectIsOff(const InspectChoice& c) {
  const InspectOff off = WhyInspectIsOffText(c);
  std::string text(off.text);
  if (const size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, off.name);
  return text;
}

}  // namespace inspection
