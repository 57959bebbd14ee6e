// Case-insensitive comparison of UTF-8 names, as the engine compares text:
// letters of Latin, Greek and Cyrillic scripts match their capitals.
#pragma once

#include <string>
#include <string_view>

namespace layoutfile {

// The text with every letter replaced by its capital ("Pâge" -> "PÂGE").
std::string FoldCase(std::string_view utf8);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace layoutfile
