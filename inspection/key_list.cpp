/*
 * Writes keys as comma-joined text and reads such text back as integers, stopping at the first bad
 * entry.
 */
#include "inspection/key_list.h"

#include <algorithm>
#include <charconv>

#include "layoutfile/error.h"

namespace inspection {

std::string KeyText(const layoutfile::Value& key) {
  if (const auto whole = key.AsInteger()) return std::to_string(*whole);
  return key.AsText();
}

void AppendKey(std::string& list, const layoutfile::Value& key) {
  if (!list.empty()) list += kKeyListComma;
  list += KeyText(key);
}

std::vector<int64_t> ParseKeyList(std::string_view list) {
  std::vector<int64_t> keys;
  if (list.empty()) return keys;
  keys.reserve(static_cast<size_t>(std::count(list.begin(), list.end(), kKeyListComma)) + 1);
  for (;;) {
    // With no comma left, find gives npos and substr takes the rest as the last entry.
    const size_t comma = list.find(kKeyListComma);
    const std::string_view entry = list.substr(0, comma);
    int64_t key = 0;
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), key);
    // from_chars must use up the entire entry: '5x' stops at the x, '7,' leaves an empty second
    // entry, and a number beyond int64_t sets ec; each throws.
    if (entry.empty() || ec != std::errc() || end != entry.data() + entry.size()) {
      throw layoutfile::Error(layoutfile::ErrorCode::kTypeMismatch,
                              "Type mismatch: the key list entry '" + std::string(entry) +
                                  "' is not a whole number.");
    }
    keys.push_back(key);
    if (comma == std::string_view::npos) return keys;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace inspection
