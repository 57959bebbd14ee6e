// The sort codes of every character in the General sort order: Jet 3 for
// the characters of code page 1252, Jet 4 (sort version 0) for the Basic
// Multilingual Plane. text_key.cpp puts them together into key bytes.
//
// The codes come from text_key_tables.inc, made by make_text_key_tables.py
// from the sort-code tables that are published with the public Jet format
// references, and are checked against every text entry of the engine-written
// sample files (tests/layoutfile/text_key_test.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "layoutfile/pager/jet_format.h"

namespace layoutfile {

// What a character contributes to a key.
enum class CodeKind : uint8_t {
  kSimple,          // inline code only
  kAccented,        // inline code and an accent code in the accent section
  kPositioned,      // Jet 4: no inline code; listed after the text with its position
  kAccentModifier,  // Jet 4: no inline code; added to the accent code before it
  kMarked,          // Jet 4: inline code, optional accent code, a 2-bit mark
  kSignificant,     // Jet 3: inline code; each of its letters takes a place among the accents
  kIgnored,         // nothing at all
};

struct CharCodes {
  CodeKind kind = CodeKind::kIgnored;
  uint8_t inline_size = 0;
  uint8_t inline_bytes[8] = {};
  uint8_t extra_size = 0;             // the accent, positioned code or modifier
  const uint8_t* extra = nullptr;
  uint8_t mark = 0;                   // kMarked: 2 or 3
};

// The codes of code point `cp` in the General order of `version`, or
// nullopt when the order has none for it (Jet 3: a character outside code
// page 1252; Jet 4: outside the Basic Multilingual Plane, or a surrogate).
std::optional<CharCodes> GeneralSortCodes(JetVersion version, uint32_t cp);

}  // namespace layoutfile
