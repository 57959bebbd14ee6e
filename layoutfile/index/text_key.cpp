#include "layoutfile/index/text_key.h"

#include <iterator>
#include <string>
#include <vector>

#include "layoutfile/error.h"
#include "layoutfile/index/text_key_tables.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {
namespace {

// Terminators and markers of the key bytes.
constexpr uint8_t kJet3End = 0x00;
constexpr uint8_t kJet4EndText = 0x01;
constexpr uint8_t kJet4End = 0x00;
// Jet 4: a positioned character (apostrophe, hyphen, control characters...)
// is listed after the text as a big-endian position word (7 + 4 * its place,
// top bit set), the byte 06 and the character's code.
constexpr uint8_t kPositionedMark = 0x06;
constexpr uint16_t kPositionBase = 7;
constexpr uint16_t kPositionStep = 4;
constexpr uint16_t kPositionFlag = 0x8000;
// Jet 3 accents follow the inline codes as nibbles framed by zero nibbles;
// inline codes are never below this.
constexpr uint8_t kJet3LowestInline = 0x10;
// Characters of a text that an index key holds: a text field's largest size.
constexpr size_t kJet3MaxKeyChars = 255;
constexpr size_t kJet4MaxKeyChars = 127;

// Jet 4 accent section: a 02 stands for each character before an accent
// that has none; trailing 00..02 are left out.
constexpr uint8_t kAccentPlaceholder = 0x02;
// Jet 4 marks: 2 bits each, three to a byte under 80, trailing 3s left out;
// the section ends with these bytes, and with FF more when positioned
// characters follow.
constexpr uint8_t kMarkByteStart = 0x80;
constexpr uint8_t kMarkOmitted = 3;
constexpr uint8_t kMarksSuffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr uint8_t kMarksBeforePositioned = 0xFF;
// Jet 3 accents are nibbles: a 2 for each significant character before an
// accent since the last one, then the accent.
constexpr uint8_t kJet3AccentPlaceholder = 0x2;

// Decodes the UTF-8 code point at `i`, advancing `i`; nullopt for a byte
// sequence that is not UTF-8.
std::optional<uint32_t> NextCodePoint(std::string_view s, size_t& i) {
  const uint8_t lead = static_cast<uint8_t>(s[i]);
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                        : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return std::nullopt;
  uint32_t cp = n == 1 ? lead : lead & (0x7Fu >> n);
  for (size_t k = 1; k < n; ++k) {
    const uint8_t b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (b & 0x3F);
  }
  i += n;
  return cp;
}

// The character whose UTF-8 sequence starts at `i`, for messages: quoted,
// or as U+XXXX when it is a control character.
std::string CharAt(std::string_view s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && (static_cast<uint8_t>(s[i + n]) & 0xC0) == 0x80 && n < 4) ++n;
  uint32_t cp = static_cast<uint8_t>(s[i]);
  if (n > 1) {
    cp &= 0xFFu >> (n + 1);
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  }
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(cp >> shift) & 15];
    return out;
  }
  return "\"" + std::string(s.substr(i, n)) + "\"";
}

// Reads key bytes forwards, inverted for a descending column.
class KeyReader {
 public:
  KeyReader(std::span<const uint8_t> key, size_t pos, bool ascending)
      : key_(key), pos_(pos), invert_(ascending ? 0 : 0xFF) {}
  bool AtEnd() const { return pos_ >= key_.size(); }
  uint8_t Peek() const { return key_[pos_] ^ invert_; }
  uint8_t Next() { return key_[pos_++] ^ invert_; }
  size_t pos() const { return pos_; }
  size_t left() const { return key_.size() - pos_; }

 private:
  std::span<const uint8_t> key_;
  size_t pos_;
  uint8_t invert_;
};

std::optional<size_t> Jet3TextEnd(KeyReader r) {
  while (!r.AtEnd() && r.Peek() >= kJet3LowestInline) r.Next();
  if (r.AtEnd()) return std::nullopt;
  if (r.Peek() == kJet3End) return r.pos() + 1;
  // Accent nibbles: the first byte's high nibble opens them (zero), the next
  // zero nibble closes them; a closing high nibble still takes its byte.
  for (bool high = false;;) {
    if (r.AtEnd()) return std::nullopt;
    const uint8_t b = r.Peek();
    const uint8_t nibble = high ? b >> 4 : b & 0x0F;
    if (nibble == 0) return r.pos() + 1;
    if (!high) r.Next();
    high = !high;
  }
}

std::optional<size_t> Jet4TextEnd(KeyReader r, bool ascending) {
  while (!r.AtEnd() && r.Peek() != kJet4EndText) {
    if (r.Next() == kJet4End) return std::nullopt;
  }
  if (r.AtEnd()) return std::nullopt;
  r.Next();
  // Accent codes: never 00 or 01, and the last is above 02.
  uint8_t last_accent = 0xFF;
  while (!r.AtEnd() && r.Peek() > kJet4EndText) last_accent = r.Next();
  if (last_accent <= kAccentPlaceholder || r.AtEnd()) return std::nullopt;
  if (r.Peek() == kJet4EndText) {
    // 01 01, then the marks (bytes 80-BF and their suffix), then 01 and the
    // positioned characters.
    r.Next();
    if (r.AtEnd() || r.Next() != kJet4EndText) return std::nullopt;
    bool marks = false;
    while (!r.AtEnd() && (r.Peek() & 0xC0) == kMarkByteStart) r.Next();
    if (!r.AtEnd() && r.Peek() == kMarksSuffix[0]) {
      for (uint8_t b : kMarksSuffix) {
        if (r.AtEnd() || r.Next() != b) return std::nullopt;
      }
      marks = true;
      if (!r.AtEnd() && r.Peek() == kMarksBeforePositioned) r.Next();
    }
    if (!r.AtEnd() && r.Peek() == kJet4EndText) {
      r.Next();
      int groups = 0;
      while (!r.AtEnd() && r.Peek() != kJet4End) {
        if (r.left() < 4) return std::nullopt;
        const uint8_t high = r.Next();
        const uint8_t low = r.Next();
        const uint8_t mark = r.Next();
        r.Next();
        const uint16_t position = static_cast<uint16_t>(high << 8 | low);
        if (!(position & kPositionFlag) || mark != kPositionedMark ||
            ((position & ~kPositionFlag) - kPositionBase) % kPositionStep != 0) {
          return std::nullopt;
        }
        ++groups;
      }
      if (groups == 0) return std::nullopt;
    } else if (!marks) {
      return std::nullopt;
    }
    if (r.AtEnd() || r.Peek() != kJet4End) return std::nullopt;
  }
  r.Next();  // the end byte
  if (ascending) return r.pos();
  // A descending key ends with its inverted end byte and then a plain 00.
  if (r.AtEnd() || r.Peek() != 0xFF) return std::nullopt;
  return r.pos() + 1;
}

// Trailing blanks are not part of the key (nwind: "Frankfurt a.M. ").
std::string_view StripTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Jet 3: the inline codes, then either 00 or the accent nibbles between
// two zero nibbles.
void AppendJet3Key(std::string_view utf8, std::vector<uint8_t>& out) {
  std::vector<uint8_t> nibbles;
  size_t significant = 0;  // significant letters since the last accent
  for (size_t i = 0; i < utf8.size();) {
    const CharCodes c = *GeneralSortCodes(JetVersion::kJet3, *NextCodePoint(utf8, i));
    out.insert(out.end(), c.inline_bytes, c.inline_bytes + c.inline_size);
    if (c.kind == CodeKind::kSignificant) {
      significant += c.inline_size;  // a ligature counts as its letters
    } else if (c.kind == CodeKind::kAccented) {
      if (nibbles.empty()) nibbles.push_back(0);
      nibbles.insert(nibbles.end(), significant, kJet3AccentPlaceholder);
      nibbles.push_back(c.extra[0] & 0x0F);
      significant = 0;
    }
  }
  if (nibbles.empty()) {
    out.push_back(kJet3End);
    return;
  }
  nibbles.push_back(0);
  for (size_t n = 0; n < nibbles.size(); n += 2) {
    out.push_back(static_cast<uint8_t>(nibbles[n] << 4 |
                                       (n + 1 < nibbles.size() ? nibbles[n + 1] : 0)));
  }
}

// Jet 4: the inline codes and 01; then, when there are any, the accent
// codes; then, when there are marks or positioned characters, 01 01, the
// marks, and 01 with the positioned characters; then 00.
void AppendJet4Key(std::string_view utf8, std::vector<uint8_t>& out) {
  std::vector<uint8_t> accents;
  size_t accented_chars = 0;   // characters the accent codes stand for
  size_t modifier_prefix = 0;  // 1: the accents start with a modifier of no character
  std::vector<uint8_t> positioned;
  std::vector<uint8_t> marks;
  size_t inline_chars = 0;
  for (size_t i = 0; i < utf8.size();) {
    const CharCodes c = *GeneralSortCodes(JetVersion::kJet4, *NextCodePoint(utf8, i));
    const size_t at = inline_chars;
    if (c.inline_size) {
      out.insert(out.end(), c.inline_bytes, c.inline_bytes + c.inline_size);
      ++inline_chars;
    }
    switch (c.kind) {
      case CodeKind::kAccented:
      case CodeKind::kMarked:
      case CodeKind::kAccentModifier: {
        if (c.kind == CodeKind::kMarked) marks.push_back(c.mark);
        if (c.extra_size == 0) break;
        if (accented_chars < at) {
          accents.insert(accents.end(), at - accented_chars, kAccentPlaceholder);
          accented_chars = at;
        }
        if (c.kind != CodeKind::kAccentModifier) {
          accents.insert(accents.end(), c.extra, c.extra + c.extra_size);
          ++accented_chars;
        } else if (!accents.empty()) {
          accents.back() = static_cast<uint8_t>(accents.back() + c.extra[0]);
        } else {
          accents.push_back(c.extra[0]);
          modifier_prefix = 1;
        }
        break;
      }
      case CodeKind::kPositioned: {
        // Its place is the count of inline characters before it; once
        // there are accents, the accent bytes so far plus a place for each
        // character not yet in them.
        const size_t place =
            accents.empty() ? at : accents.size() + (at - accented_chars) - modifier_prefix;
        const uint16_t word =
            static_cast<uint16_t>((kPositionBase + kPositionStep * place) | kPositionFlag);
        positioned.insert(positioned.end(), {static_cast<uint8_t>(word >> 8),
                                             static_cast<uint8_t>(word), kPositionedMark});
        positioned.insert(positioned.end(), c.extra, c.extra + c.extra_size);
        break;
      }
      default:
        break;
    }
  }
  out.push_back(kJet4EndText);
  while (!accents.empty() && accents.back() <= kAccentPlaceholder) accents.pop_back();
  out.insert(out.end(), accents.begin(), accents.end());
  if (!marks.empty() || !positioned.empty()) {
    out.insert(out.end(), {kJet4EndText, kJet4EndText});
    if (!marks.empty()) {
      while (!marks.empty() && marks.back() == kMarkOmitted) marks.pop_back();
      for (size_t m = 0; m < marks.size(); m += 3) {
        uint8_t b = kMarkByteStart;
        for (size_t k = 0; k < 3 && m + k < marks.size(); ++k) {
          b = static_cast<uint8_t>(b | marks[m + k] << (2 * (2 - k)));
        }
        out.push_back(b);
      }
      out.insert(out.end(), std::begin(kMarksSuffix), std::end(kMarksSuffix));
      if (!positioned.empty()) out.push_back(kMarksBeforePositioned);
    }
    if (!positioned.empty()) {
      out.push_back(kJet4EndText);
      out.insert(out.end(), positioned.begin(), positioned.end());
    }
  }
  out.push_back(kJet4End);
}

}  // namespace

std::optional<std::string> FirstUnkeyedChar(JetVersion version, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const size_t at = i;
    const std::optional<uint32_t> cp = NextCodePoint(utf8, i);
    if (!cp) return "a byte sequence that is not UTF-8";
    if (!GeneralSortCodes(version, *cp)) return CharAt(utf8, at);
  }
  return std::nullopt;
}

std::optional<std::string> TextKeyProblem(JetVersion version, const Column& column,
                                          std::string_view utf8) {
  if (column.sort_order != header::kGeneralSortOrder ||
      (version == JetVersion::kJet4 && column.sort_version != 0)) {
    return "is in a field sorted in order " + std::to_string(column.sort_order) +
           " (version " + std::to_string(column.sort_version) +
           "), whose index keys are not known";
  }
  if (auto c = FirstUnkeyedChar(version, utf8)) {
    return "holds " + *c + ", which has no place in the General sort order of " +
           (version == JetVersion::kJet3 ? "Jet 3 (code page 1252)"
                                         : "Jet 4 (the Basic Multilingual Plane)");
  }
  // The engine keys only the first characters of a long text; rather than
  // guess where it cuts, such a text is refused.
  const size_t max_chars = version == JetVersion::kJet3 ? kJet3MaxKeyChars : kJet4MaxKeyChars;
  const std::string_view kept = StripTrailingBlanks(utf8);
  size_t chars = 0;
  for (char c : kept) chars += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  if (chars > max_chars) {
    return "has " + std::to_string(chars) + " characters, more than the " +
           std::to_string(max_chars) + " an index key holds";
  }
  return std::nullopt;
}

// The key made afresh.
static void AppendTextKeyOnce(JetVersion version, const Column& column, std::string_view utf8,
                              bool ascending, const std::string& where, std::vector<uint8_t>& out);

void AppendTextKey(JetVersion version, const Column& column, std::string_view utf8,
                   bool ascending, const std::string& where, std::vector<uint8_t>& out) {
  // A scan in table order meets the same text in run after run of rows (a
  // page's name on each of its buttons): the last key made is kept, per
  // thread, and handed out again.
  struct LastKey {
    bool valid = false;
    JetVersion version = JetVersion::kJet3;
    uint16_t sort_order = 0;
    uint8_t sort_version = 0;
    bool ascending = true;
    std::string text;
    std::vector<uint8_t> key;
  };
  thread_local LastKey last;
  if (last.valid && last.version == version && last.sort_order == column.sort_order &&
      last.sort_version == column.sort_version && last.ascending == ascending && last.text == utf8) {
    out.insert(out.end(), last.key.begin(), last.key.end());
    return;
  }
  const size_t begin = out.size();
  AppendTextKeyOnce(version, column, utf8, ascending, where, out);
  last.valid = true;
  last.version = version;
  last.sort_order = column.sort_order;
  last.sort_version = column.sort_version;
  last.ascending = ascending;
  last.text.assign(utf8);
  last.key.assign(out.begin() + static_cast<long>(begin), out.end());
}

static void AppendTextKeyOnce(JetVersion version, const Column& column, std::string_view utf8,
                              bool ascending, const std::string& where,
                              std::vector<uint8_t>& out) {
  if (auto why = TextKeyProblem(version, column, utf8)) {
    throw Error(ErrorCode::kIndexUnsupported,
                "Cannot keep the index of " + where + " consistent in place: a text of its field '" +
                    column.name + "' " + *why + ".");
  }
  utf8 = StripTrailingBlanks(utf8);
  const size_t start = out.size();
  if (version == JetVersion::kJet3) {
    AppendJet3Key(utf8, out);
  } else {
    AppendJet4Key(utf8, out);
  }
  if (!ascending) {
    for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
    // Jet 4 inverts its end byte and then ends with a plain one.
    if (version == JetVersion::kJet4) out.push_back(kJet4End);
  }
}

std::optional<size_t> TextKeyEnd(JetVersion version, std::span<const uint8_t> key, size_t at) {
  if (at >= key.size()) return std::nullopt;
  const uint8_t flag = key[at];
  if (flag == index_entry::kAscendingNull || flag == index_entry::kDescendingNull) return at + 1;
  if (flag != index_entry::kAscending && flag != index_entry::kDescending) return std::nullopt;
  const bool ascending = flag == index_entry::kAscending;
  KeyReader r(key, at + 1, ascending);
  return version == JetVersion::kJet3 ? Jet3TextEnd(r) : Jet4TextEnd(r, ascending);
}

std::optional<size_t> TextKeysEnd(JetVersion version, std::span<const uint8_t> key,
                                  size_t columns) {
  size_t at = 0;
  for (size_t k = 0; k < columns; ++k) {
    const std::optional<size_t> end = TextKeyEnd(version, key, at);
    if (!end) return std::nullopt;
    at = *end;
  }
  return at;
}

}  // namespace layoutfile
