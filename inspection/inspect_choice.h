// Whether the main window's choice can be inspected, and if not, why: the
// window says so beside a greyed Inspect.
#pragma once

#include <string>
#include <string_view>

// Marks a text for the desktop's translation; this layer stays free of Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace inspection {

struct InspectChoice {
  std::string typed;                // the file name box's text
  std::string selected;             // the file chosen in the list; empty for none
  bool box_names_selected = false;  // the box names that file
  bool selected_exists = false;     // it still exists under exactly the listed name
};

// Why Inspect is off: a text with %1 for `name`; empty text when Inspect
// may be pressed.
struct InspectOff {
  std::string_view text;
  std::string name;
};

// The window translates these under this context.
inline constexpr char kInspectChoiceContext[] = "InspectChoice";

InspectOff WhyInspectIsOffText(const InspectChoice& choice);

// Empty when Inspect may be pressed; otherwise one sentence that says why
// not and what to do.
std::string WhyInspectIsOff(const InspectChoice& choice);

}  // namespace inspection
