/*
 * Folds UTF-8 text to capitals so that names can be compared ignoring case. FoldCase handles a
 * leading ASCII run bytewise, then decodes, maps and re-encodes the rest one code point at a time;
 * malformed bytes pass through unchanged.
 */
#include "layoutfile/casefold.h"

#include <cstdint>

#include "layoutfile/text.h"

namespace layoutfile {
namespace {

uint32_t Upper(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // U+00F7 is the division sign, not a letter; subtracting would turn it into the multiplication
  // sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return 'I';
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    // Without this line the odd U+0149 and U+017F would become their unrelated lower neighbours.
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Latin Extended-B and Additional (Romanian, Vietnamese, ...): pairs, capital first.
  if (c >= 0x1CD && c <= 0x1DC) return (c % 2 == 0) ? c - 1 : c;
  if ((c >= 0x1DE && c <= 0x1EF) || (c >= 0x1F8 && c <= 0x21F) || (c >= 0x222 && c <= 0x233) ||
      (c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) {
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Final sigma U+03C2 folds to U+03A3, as U+03C3 does.
  if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c >= 0x3AC && c <= 0x3AF) {
    static constexpr uint32_t kTonos[] = {0x386, 0x388, 0x389, 0x38A};
    return kTonos[c - 0x3AC];
  }
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD) return 0x38E;
  if (c == 0x3CE) return 0x38F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  // From U+04C1 to U+04CE the capital is the odd one of each pair.
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 0) ? c - 1 : c;
  // Must precede the pair rule below, which would give U+04CE.
  if (c == 0x4CF) return 0x4C0;
  if (c >= 0x460 && c <= 0x4FF && c % 2 == 1 && !(c >= 0x482 && c <= 0x489)) return c - 1;
  return c;
}

// Decodes one UTF-8 sequence at s[i]; malformed bytes stand for themselves.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const unsigned char b0 = s[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    // Bit 31 marks a malformed byte; decoded values have at most 21 bits.
    return b0 | 0x80000000u;
  }
  // Keeps the lead byte's payload: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  uint32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = s[i + k];
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0 | 0x80000000u;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

}  // namespace

std::string FoldCase(std::string_view s) {
  std::string out(s);
  size_t i = 0;
  for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) {
    if (s[i] >= 'a' && s[i] <= 'z') out[i] = static_cast<char>(s[i] - 0x20);
  }
  if (i == s.size()) return out;  // plain ASCII, the common case
  out.resize(i);
  s.remove_prefix(i);
  for (size_t i = 0; i < s.size();) {
    const uint32_t cp = NextCodePoint(s, i);
    if (cp & 0x80000000u) {
      out.push_back(static_cast<char>(cp & 0xFF));  // keep malformed bytes as they are
    } else {
      AppendUtf8(out, Upper(cp));
    }
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  // Lengths may differ and still match: two-byte U+0131 folds to 'I'.
  return FoldCase(a) == FoldCase(b);
}

}  // namespace layoutfile
