#include "review/logic/page_name.h"

#include <vector>

namespace review {
namespace {

constexpr size_t kPrefixChars = 4;
constexpr char kStoredBlank = '^';

// Length in bytes of the UTF-8 character at the front of `s`. A byte that
// does not start a well-formed sequence counts as a character of its own,
// so damaged names still split without failing.
size_t CharLength(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t n = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  }
  if (n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

std::vector<std::string_view> Characters(std::string_view s) {
  std::vector<std::string_view> chars;
  while (!s.empty()) {
    const size_t n = CharLength(s);
    chars.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return chars;
}

}  // namespace

std::string GetDeviceName(std::string_view page_name) {
  const std::vector<std::string_view> chars = Characters(page_name);
  std::string device;
  for (size_t k = kPrefixChars; k + 1 < chars.size(); ++k) {
    if (chars[k].size() == 1 && chars[k][0] == kStoredBlank) {
      device += ' ';
    } else {
      device += chars[k];
    }
  }
  return device;
}

std::string GetPageId(std::string_view page_name) {
  const std::vector<std::string_view> chars = Characters(page_name);
  return chars.empty() ? std::string() : std::string(chars.back());
}

std::string LayoutCaption(std::string_view page_name) {
  return "Device: " + GetDeviceName(page_name) + ", Page: " + GetPageId(page_name);
}

}  // namespace review
