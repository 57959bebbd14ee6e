// Texts of the layout view. Line breaks are carriage returns, shown as line
// breaks by ui::DisplayText.
#pragma once

#include <QtGlobal>
#include <string_view>

namespace review {

inline constexpr std::string_view kRepairQuestion = QT_TRANSLATE_NOOP(
    "frmLayout", "This page contains invalid and/or duplicate buttons.\r\rWould you like to repair it?");
inline constexpr std::string_view kDesignQuestion = QT_TRANSLATE_NOOP(
    "frmLayout", "This page contains invalid and/or duplicate buttons.  Would you like to repair it?");
inline constexpr std::string_view kRepairSucceeded = QT_TRANSLATE_NOOP(
    "frmLayout",
    "Page Repaired Successfully!\r\r"
    "You will need to re-learn the indicated buttons.  "
    "To print this picture, press Alt-PrintScreen on your keyboard, "
    "paste the image into Wordpad using Ctrl-V, and print the document.");
inline constexpr std::string_view kRepairFailed =
    QT_TRANSLATE_NOOP("frmLayout", "Unable to repair page.  Click OK to continue.");

}  // namespace review
