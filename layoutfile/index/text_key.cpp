#include "layoutfile/index/text_key.h"

#include "layoutfile/error.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {
namespace {

// Terminators and markers of the key bytes.
constexpr uint8_t kJet3End = 0x00;
constexpr uint8_t kJet4EndText = 0x01;
constexpr uint8_t kJet4End = 0x00;
// Jet 4: an apostrophe or hyphen is listed after the text as a big-endian
// position word (7 + 4 * inline characters before it, top bit set), the
// byte 06 and the character's code.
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

// Inline sort codes of the letters A..Z (either case). Jet 3: measured, with
// every other character of the set, in testIndexCodesV1997 and nwind. Jet 4:
// measured in the MSysObjects names of the Jet 4 samples; K, W, X, Z, blank
// and ^ . ' - occur in none of them and follow the published code tables.
constexpr uint8_t kJet3Letters[26] = {0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A,
                                      0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72, 0x73, 0x74, 0x75,
                                      0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E};
constexpr uint8_t kJet4Letters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                      0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                      0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};

// A character's codes: up to two inline bytes, or (Jet 4) one positioned code.
struct Codes {
  uint8_t inline_bytes[2] = {0, 0};
  uint8_t inline_size = 0;
  uint8_t positioned = 0;  // nonzero: not inline, listed after the text
};

Codes Inline(uint8_t a) { return Codes{{a, 0}, 1, 0}; }
Codes Inline(uint8_t a, uint8_t b) { return Codes{{a, b}, 2, 0}; }
Codes Positioned(uint8_t code) { return Codes{{0, 0}, 0, code}; }

// REQUIRES: IsKeyTextChar(c).
Codes CodesOf(JetVersion version, char c) {
  const bool jet3 = version == JetVersion::kJet3;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return Inline((jet3 ? kJet3Letters : kJet4Letters)[c - 'A']);
  if (c >= '0' && c <= '9') {
    return Inline(static_cast<uint8_t>(jet3 ? 0x56 + (c - '0') : 0x36 + 2 * (c - '0')));
  }
  switch (c) {
    case ' ': return Inline(jet3 ? 0x11 : 0x07);
    case '.': return Inline(jet3 ? 0x1F : 0x1C);
    case '^': return jet3 ? Inline(0x2B) : Inline(0x2B, 0x02);
    case '_': return jet3 ? Inline(0x2C) : Inline(0x2B, 0x03);
    case '\'': return jet3 ? Inline(0x18) : Positioned(0x80);
    default: return jet3 ? Inline(0x1E) : Positioned(0x82);  // '-'
  }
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
  if (r.AtEnd()) return std::nullopt;
  if (r.Peek() != kJet4End) {
    // Only positioned characters may follow: three more 01, then groups of
    // position word, 06 and code. Accents and other sections are not known.
    for (int i = 0; i < 3; ++i) {
      if (r.AtEnd() || r.Next() != kJet4EndText) return std::nullopt;
    }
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
    if (groups == 0 || r.AtEnd()) return std::nullopt;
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

}  // namespace

bool IsKeyTextChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == ' ' || c == '^' || c == '\'' || c == '-' || c == '_' || c == '.';
}

std::optional<std::string> FirstUnkeyedChar(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (!IsKeyTextChar(utf8[i])) return CharAt(utf8, i);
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
  if (auto c = FirstUnkeyedChar(utf8)) return "holds " + *c + ", whose index key is not known";
  // The engine keys only the first characters of a long text; rather than
  // guess where it cuts, such a text is refused.
  const size_t max_chars = version == JetVersion::kJet3 ? kJet3MaxKeyChars : kJet4MaxKeyChars;
  if (StripTrailingBlanks(utf8).size() > max_chars) {
    return "has " + std::to_string(utf8.size()) + " characters, more than the " +
           std::to_string(max_chars) + " an index key holds";
  }
  return std::nullopt;
}

void AppendTextKey(JetVersion version, const Column& column, std::string_view utf8,
                   bool ascending, const std::string& where, std::vector<uint8_t>& out) {
  if (auto why = TextKeyProblem(version, column, utf8)) {
    throw Error(ErrorCode::kIndexUnsupported,
                "Cannot keep the index of " + where + " consistent in place: a text of its field '" +
                    column.name + "' " + *why +
                    " (keys are known for letters, digits, blank and ^ ' - _ . in the General "
                    "sort order). The file was not changed.");
  }
  utf8 = StripTrailingBlanks(utf8);
  const size_t start = out.size();
  std::vector<uint8_t> positioned;
  uint16_t inline_chars = 0;
  for (char c : utf8) {
    const Codes codes = CodesOf(version, c);
    if (codes.positioned) {
      const uint16_t word = static_cast<uint16_t>(
          (kPositionBase + kPositionStep * inline_chars) | kPositionFlag);
      positioned.insert(positioned.end(), {static_cast<uint8_t>(word >> 8),
                                           static_cast<uint8_t>(word), kPositionedMark,
                                           codes.positioned});
      continue;
    }
    out.insert(out.end(), codes.inline_bytes, codes.inline_bytes + codes.inline_size);
    ++inline_chars;
  }
  if (version == JetVersion::kJet3) {
    out.push_back(kJet3End);
  } else {
    out.push_back(kJet4EndText);
    if (!positioned.empty()) {
      out.insert(out.end(), {kJet4EndText, kJet4EndText, kJet4EndText});
      out.insert(out.end(), positioned.begin(), positioned.end());
    }
    out.push_back(kJet4End);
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
