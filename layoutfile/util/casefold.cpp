// Case folding of UTF-8 names and their comparison, as the engine compares.
#include "layoutfile/util/casefold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "layoutfile/util/text.h"

namespace layoutfile {
namespace {

// Letters whose capitals follow no pattern of their block (Latin Extended-B,
// IPA, rarer Greek and Cyrillic), as small letter and capital, sorted.
constexpr std::pair<uint16_t, uint16_t> kIrregular[] = {
    {0x180, 0x243},  {0x183, 0x182},  {0x185, 0x184},  {0x188, 0x187},  {0x18C, 0x18B},
    {0x192, 0x191},  {0x195, 0x1F6},  {0x199, 0x198},  {0x19A, 0x23D},  {0x19E, 0x220},
    {0x1A1, 0x1A0},  {0x1A3, 0x1A2},  {0x1A5, 0x1A4},  {0x1A8, 0x1A7},  {0x1AD, 0x1AC},
    {0x1B0, 0x1AF},  {0x1B4, 0x1B3},  {0x1B6, 0x1B5},  {0x1B9, 0x1B8},  {0x1BD, 0x1BC},
    {0x1BF, 0x1F7},  {0x1C5, 0x1C4},  {0x1C6, 0x1C4},  {0x1C8, 0x1C7},  {0x1C9, 0x1C7},
    {0x1CB, 0x1CA},  {0x1CC, 0x1CA},  {0x1DD, 0x18E},  {0x1F2, 0x1F1},  {0x1F3, 0x1F1},
    {0x1F5, 0x1F4},  {0x23C, 0x23B},  {0x23F, 0x2C7E}, {0x240, 0x2C7F}, {0x242, 0x241},
    {0x247, 0x246},  {0x249, 0x248},  {0x24B, 0x24A},  {0x24D, 0x24C},  {0x24F, 0x24E},
    {0x250, 0x2C6F}, {0x251, 0x2C6D}, {0x252, 0x2C70}, {0x253, 0x181},  {0x254, 0x186},
    {0x256, 0x189},  {0x257, 0x18A},  {0x259, 0x18F},  {0x25B, 0x190},  {0x25C, 0xA7AB},
    {0x260, 0x193},  {0x261, 0xA7AC}, {0x263, 0x194},  {0x265, 0xA78D}, {0x266, 0xA7AA},
    {0x268, 0x197},  {0x269, 0x196},  {0x26A, 0xA7AE}, {0x26B, 0x2C62}, {0x26C, 0xA7AD},
    {0x26F, 0x19C},  {0x271, 0x2C6E}, {0x272, 0x19D},  {0x275, 0x19F},  {0x27D, 0x2C64},
    {0x280, 0x1A6},  {0x282, 0xA7C5}, {0x283, 0x1A9},  {0x287, 0xA7B1}, {0x288, 0x1AE},
    {0x289, 0x244},  {0x28A, 0x1B1},  {0x28B, 0x1B2},  {0x28C, 0x245},  {0x292, 0x1B7},
    {0x29D, 0xA7B2}, {0x29E, 0xA7B0}, {0x371, 0x370},  {0x373, 0x372},  {0x377, 0x376},
    {0x37B, 0x3FD},  {0x37C, 0x3FE},  {0x37D, 0x3FF},  {0x3D7, 0x3CF},  {0x3D9, 0x3D8},
    {0x3DB, 0x3DA},  {0x3DD, 0x3DC},  {0x3DF, 0x3DE},  {0x3E1, 0x3E0},  {0x3E3, 0x3E2},
    {0x3E5, 0x3E4},  {0x3E7, 0x3E6},  {0x3E9, 0x3E8},  {0x3EB, 0x3EA},  {0x3ED, 0x3EC},
    {0x3EF, 0x3EE},  {0x3F2, 0x3F9},  {0x3F3, 0x37F},  {0x3F8, 0x3F7},  {0x3FB, 0x3FA},
    {0x501, 0x500},  {0x503, 0x502},  {0x505, 0x504},  {0x507, 0x506},  {0x509, 0x508},
    {0x50B, 0x50A},  {0x50D, 0x50C},  {0x50F, 0x50E},  {0x511, 0x510},  {0x513, 0x512},
    {0x515, 0x514},  {0x517, 0x516},  {0x519, 0x518},  {0x51B, 0x51A},  {0x51D, 0x51C},
    {0x51F, 0x51E},  {0x521, 0x520},  {0x523, 0x522},  {0x525, 0x524},  {0x527, 0x526},
    {0x529, 0x528},  {0x52B, 0x52A},  {0x52D, 0x52C},  {0x52F, 0x52E},
};

uint32_t Upper(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  if (c >= kIrregular[0].first && c <= std::end(kIrregular)[-1].first) {
    const auto it = std::lower_bound(std::begin(kIrregular), std::end(kIrregular),
                                     std::pair<uint16_t, uint16_t>(c, 0));
    if (it != std::end(kIrregular) && it->first == c) return it->second;
  }
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return 'I';
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Latin Extended-B and Additional (Romanian, Vietnamese, ...): pairs, capital first.
  if (c >= 0x1CD && c <= 0x1DC) return (c % 2 == 0) ? c - 1 : c;
  if ((c >= 0x1DE && c <= 0x1EF) || (c >= 0x1F8 && c <= 0x21F) || (c >= 0x222 && c <= 0x233) ||
      (c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) {
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c >= 0x3AC && c <= 0x3AF) {
    static constexpr uint32_t kTonos[] = {0x386, 0x388, 0x389, 0x38A};
    return kTonos[c - 0x3AC];
  }
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD) return 0x38E;
  if (c == 0x3CE) return 0x38F;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // fullwidth Latin, as East Asian text has it
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  // From U+04C1 to U+04CE the capital is the odd one of each pair.
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 0) ? c - 1 : c;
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
    return b0 | 0x80000000u;
  }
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
  // Field and table names are ASCII: compared in place, without folded
  // copies. ASCII folds to ASCII byte for byte, so up to the first other
  // byte the code points pair up one to one and the first differing pair
  // decides; two ASCII names of different lengths differ.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) return FoldCase(a) == FoldCase(b);
    if (x != y && Upper(x) != Upper(y)) return false;
  }
  if (a.size() == b.size()) return true;
  for (const char c : a.size() > n ? a.substr(n) : b.substr(n)) {
    if (static_cast<unsigned char>(c) >= 0x80) return FoldCase(a) == FoldCase(b);
  }
  return false;
}

}  // namespace layoutfile
