// Key lists: key codes as decimal text joined by single commas, no blanks.
// The empty text means no keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/value.h"

namespace inspection {

inline constexpr char kKeyListComma = ',';

// The key code as the list writes it: whole numbers in decimal.
std::string KeyText(const layoutfile::Value& key);
// Appends a comma unless `list` is empty, then the key.
void AppendKey(std::string& list, const layoutfile::Value& key);
// The keys of a list as integers. Throws layoutfile::Error (kTypeMismatch)
// for an entry that is not a whole number.
std::vector<int64_t> ParseKeyList(std::string_view list);

}  // namespace inspection
