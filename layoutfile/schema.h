// Names of the layout-file tables and fields, in one place. Field names are
// matched without regard to case.
#pragma once

#include <string_view>

namespace layoutfile::schema {

inline constexpr std::string_view kButtonTable = "BUTTONTB";
inline constexpr std::string_view kLineTable = "GRAPHICLINETB";

inline constexpr std::string_view kPageName = "pagename";
inline constexpr std::string_view kButtonName = "buttonname";
inline constexpr std::string_view kKeyData = "keydata";
inline constexpr std::string_view kX1 = "X1";
inline constexpr std::string_view kY1 = "Y1";
inline constexpr std::string_view kX2 = "X2";
inline constexpr std::string_view kY2 = "Y2";
inline constexpr std::string_view kXCount = "xcnt";

// Text sizes of the layout files in the field.
inline constexpr int kPageNameSize = 50;
inline constexpr int kButtonNameSize = 50;

}  // namespace layoutfile::schema
