// How a button's name reads wherever it is shown to a person: a button
// without a name is "(no name)". Machine output keeps the stored name.
#pragma once

#include <string>
#include <string_view>

namespace review {

inline constexpr std::string_view kNoButtonName = "(no name)";

inline std::string ShownButtonName(std::string_view name) {
  return std::string(name.empty() ? kNoButtonName : name);
}

}  // namespace review
