// Splitting a page name: four leading characters, the device name with "^"
// for every blank, and one last character, the page identifier. Characters
// are Unicode characters of the UTF-8 text, not bytes.
#pragma once

#include <string>
#include <string_view>

namespace review {

// Characters 5 to n-1 with every "^" turned into a blank. Names of five
// characters or fewer have no device name: the result is empty.
std::string GetDeviceName(std::string_view page_name);
// The last character; empty for an empty name.
std::string GetPageId(std::string_view page_name);
// "Device: " + device name + ", Page: " + page identifier.
std::string LayoutCaption(std::string_view page_name);

}  // namespace review
