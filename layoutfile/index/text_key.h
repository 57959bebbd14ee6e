// Index key bytes of text values in the General sort order.
//
// The engine does not store text in an index as it stores it in a row: each
// character becomes sort codes (text_key_tables.h), letters without their
// case; accents, marks and some punctuation go to sections after the text.
// Jet 3 ends the inline codes with 00 or with accent nibbles; Jet 4 with 01,
// the sections, then 00. A descending column stores the same bytes
// inverted. Characters with no codes in the order (Jet 3: outside code page
// 1252; Jet 4: outside the Basic Multilingual Plane) are refused, so that
// no key is ever guessed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/pager/jet_format.h"

namespace layoutfile {

struct Column;

// The first character of `utf8` that has no sort codes in `version`, for a
// message: quoted, or U+XXXX for a control character; nullopt when there is
// none.
std::optional<std::string> FirstUnkeyedChar(JetVersion version, std::string_view utf8);

// Why no key can be made for `utf8` in `column`, as a phrase that follows
// "the text" in a message ("holds \"𝄞\", which has no place in ..."), or
// nullopt when AppendTextKey makes it.
std::optional<std::string> TextKeyProblem(JetVersion version, const Column& column,
                                          std::string_view utf8);

// Appends the key bytes of `utf8` as an index entry stores them after the
// column's flag byte; trailing blanks are left out, as the engine does.
// Throws kIndexUnsupported, naming `where` (the index, table and file), with
// the TextKeyProblem: a character outside the set, a text longer than a key
// holds (Jet 3: 255, Jet 4: 127 characters), a sort order other than General.
void AppendTextKey(JetVersion version, const Column& column, std::string_view utf8,
                   bool ascending, const std::string& where, std::vector<uint8_t>& out);

// Where the key of the text column whose flag byte is at `at` ends in `key`
// (an entry's key bytes, without its row pointer and child page): the offset
// just past it. The end is given only when it is certain from the bytes:
// a null, or one of the shapes of the engine's text keys whose end is
// marked (Jet 3: inline codes, then the terminator or the accent nibbles;
// Jet 4: inline codes, then the terminator with nothing but positioned
// apostrophes and hyphens between). Otherwise nullopt.
std::optional<size_t> TextKeyEnd(JetVersion version, std::span<const uint8_t> key, size_t at);

// The same for the first `columns` key columns, all of them text: the offset
// of the flag byte of the column after them.
std::optional<size_t> TextKeysEnd(JetVersion version, std::span<const uint8_t> key,
                                  size_t columns);

}  // namespace layoutfile
