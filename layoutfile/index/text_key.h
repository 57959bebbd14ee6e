// Index key bytes of text values in the General sort order.
//
// The engine does not store text in an index as it stores it in a row: each
// character becomes one or more sort codes, letters without their case, and
// the codes end with a terminator (Jet 3: 00; Jet 4: 01, then trailing
// sections, then 00). A descending column stores the same bytes inverted.
// The codes are known here for the characters that layout page names use:
// letters A-Z in either case, digits, blank, and ^ ' - _ . Everything else
// is refused, so that no key is ever guessed.
//
// Jet 3 keeps every one of these characters inline. Jet 4 drops the
// apostrophe and the hyphen from the inline codes and lists them after the
// text, each with its position.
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

// Whether the key bytes of `c` are known (see above).
bool IsKeyTextChar(char c);

// The first character of `utf8` whose key bytes are not known, for a
// message: quoted, or U+XXXX for a control character; nullopt when there is
// none.
std::optional<std::string> FirstUnkeyedChar(std::string_view utf8);

// Why no key can be made for `utf8` in `column`, as a phrase that follows
// "the text" in a message ("holds \"é\", whose index key is not known"), or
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
