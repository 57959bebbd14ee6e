// Texts of the layout view. Line breaks are carriage returns, shown as line
// breaks by ui::DisplayText.
#pragma once

#include <string_view>

namespace review {

inline constexpr std::string_view kRepairQuestion =
    "This page contains invalid and/or duplicate buttons.\r\rWould you like to repair it?";
inline constexpr std::string_view kDesignQuestion =
    "This page contains invalid and/or duplicate buttons.  Would you like to repair it?";
inline constexpr std::string_view kRepairSucceeded =
    "Page Repaired Successfully!\r\r"
    "You will need to re-learn the indicated buttons.  "
    "To print this picture, press Alt-PrintScreen on your keyboard, "
    "paste the image into Wordpad using Ctrl-V, and print the document.";
inline constexpr std::string_view kRepairFailed = "Unable to repair page.  Click OK to continue.";

}  // namespace review
