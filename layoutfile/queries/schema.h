// Names and value conventions of a layout file: the two tables the tool
// reads and the fields it uses. Column names match ignoring case.
#pragma once

#include <cstdint>
#include <string_view>

namespace layoutfile::schema {

// One row per button of a page.
inline constexpr std::string_view kButtonTable = "BUTTONTB";
inline constexpr std::string_view kPageName = "pagename";
inline constexpr std::string_view kButtonName = "buttonname";
inline constexpr std::string_view kKeyData = "keydata";
inline constexpr std::string_view kX1 = "X1";
inline constexpr std::string_view kY1 = "Y1";
inline constexpr std::string_view kX2 = "X2";
inline constexpr std::string_view kY2 = "Y2";

// One row per horizontal graphic line of a page.
inline constexpr std::string_view kLineTable = "GRAPHICLINETB";
inline constexpr std::string_view kXCount = "xcnt";  // length of the line in x

// The numbers a page drawing reads of a button and of a line.
inline constexpr std::string_view kButtonCoordinates[] = {kX1, kY1, kX2, kY2};
inline constexpr std::string_view kLineCoordinates[] = {kX1, kXCount, kY1};

// Result column of the duplicate-key query: how many buttons hold the key.
inline constexpr std::string_view kKeyCount = "KeyCount";

// Key codes 7..35 are the key slots; others are invalid.
inline constexpr int64_t kFirstKeySlot = 7;
inline constexpr int64_t kLastKeySlot = 35;

// Buttons with this name (any case) are never invalid.
inline constexpr std::string_view kPreviewButton = "PRE_VIEW.BTN";

// Reserved pages, never inspected: names beginning with this prefix (any
// case) and this name (any case).
inline constexpr std::string_view kMainPagePrefix = "MAIN";
inline constexpr std::string_view kControlPage = "CONTROL";

// Page units: every coordinate field (X1, Y1, X2, Y2, xcnt) runs from 0 to
// these bounds, x from the left, y from the top.
inline constexpr double kMaxX = 159;
inline constexpr double kMaxY = 239;

}  // namespace layoutfile::schema
