#include "review/logic/page_name.h"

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

// Calls visit(character) for each character of `s`, in order.
template <class Visit>
void ForEachCharacter(std::string_view s, Visit&& visit) {
  while (!s.empty()) {
    const size_t n = CharLength(s);
    visit(s.substr(0, n));
    s.remove_prefix(n);
  }
}

void AppendDeviceName(std::string& out, std::string_view page_name) {
  // A character is added once the next one shows it is not the last.
  size_t k = 0;
  std::string_view pending;
  ForEachCharacter(page_name, [&](std::string_view c) {
    if (k++ < kPrefixChars) return;
    if (pending.size() == 1 && pending[0] == kStoredBlank) {
      out += ' ';
    } else {
      out += pending;
    }
    pending = c;
  });
}

std::string_view LastCharacter(std::string_view page_name) {
  std::string_view last;
  ForEachCharacter(page_name, [&](std::string_view c) { last = c; });
  return last;
}

}  // namespace

std::string GetDeviceName(std::string_view page_name) {
  std::string device;
  AppendDeviceName(device, page_name);
  return device;
}

std::string GetPageId(std::string_view page_name) { return std::string(LastCharacter(page_name)); }

std::string LayoutCaption(std::string_view page_name) {
  std::string caption = "Device: ";
  caption.reserve(page_name.size() + 20);
  AppendDeviceName(caption, page_name);
  caption += ", Page: ";
  caption += LastCharacter(page_name);
  return caption;
}

}  // namespace review
