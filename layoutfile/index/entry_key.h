// Index entry bytes of whole-number keys.
//
// Entries are compared as whole byte strings (key bytes, then the row
// pointer), which is the order the engine keeps them in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layoutfile/index/entry_bytes.h"
#include "layoutfile/pager/jet_format.h"
#include "layoutfile/table/table_def.h"
#include "layoutfile/value.h"

namespace layoutfile {

// The entry bytes of a row: each key column's flag and encoded value, then
// the row's header slot. Throws kIndexUnsupported for a key type whose
// encoding is not a plain integer.
EntryBytes EncodeIndexEntry(const TableDef& table, const RealIndex& index,
                            const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                            const std::string& where);

// The same, appended to `out`: a scan encodes one entry per row.
void AppendIndexEntry(const TableDef& table, const RealIndex& index,
                      const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                      const std::string& where, EntryBytes& out);

// One key column's part of an entry: its flag byte, then the value (a
// whole number, or page-name text in the file version's sort order).
EntryBytes EncodeKeyColumn(JetVersion version, const Column& column, bool ascending,
                           const Value& value, const std::string& where);

// How many bytes a key column's part of an entry takes, when that follows
// from its type alone (a flag byte for a null, else the flag and the fixed
// width of the encoded value); nullopt for text and other variable keys.
std::optional<size_t> KeyColumnWidth(const Column& column, bool is_null);

// Where the stored entries of an index page end, from its entry bitmap.
struct IndexEntryEnds {
  std::vector<uint32_t> ends;   // each past the one before, inside the page
  std::optional<uint32_t> bad;  // the first end that is not; the bitmap is not read on
};
IndexEntryEnds ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f);
// The same into `out`, whose buffer is reused: a write reads many pages.
void ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f,
                        IndexEntryEnds& out);

// The first entry end and the last two, without reading the ends between:
// enough to peek at a page's first and last entries. `count` is 0, 1, or 2
// for two or more; `bad` says ReadIndexEntryEnds would find a bad end.
struct IndexEntryEdges {
  size_t count = 0;
  uint32_t first = 0;
  uint32_t before_last = 0;
  uint32_t last = 0;
  bool bad = false;
};
IndexEntryEdges ReadIndexEntryEdges(std::span<const uint8_t> page, const FormatConstants& f);

// ---- Used by the index check; to be folded into the encoder above. ----
// The last part of every entry is the row pointer: three bytes of page and
// one of row, big-endian, which reads as the row's pg_row.
inline constexpr size_t kRowPointerSize = 4;
// Writes the pointer of row `row` on page `page` to `out`; returns its size.
inline size_t AppendRowPointer(uint32_t page, uint32_t row, uint8_t* out) {
  out[0] = static_cast<uint8_t>(page >> 16);
  out[1] = static_cast<uint8_t>(page >> 8);
  out[2] = static_cast<uint8_t>(page);
  out[3] = static_cast<uint8_t>(row);
  return kRowPointerSize;
}
// The pg_row of the row an entry (at least kRowPointerSize bytes) points at.
inline uint32_t RowPointerOf(std::span<const uint8_t> entry) {
  const uint8_t* p = entry.data() + entry.size() - kRowPointerSize;
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// A whole-number key column's part of an entry: the flag, then the number
// of `width` bytes (1, 2 or 4; `bits` its stored bits) big-endian with the
// sign bit flipped so that negative numbers sort first, inverted for a
// descending column. Writes 5 bytes whatever the width (the bytes past the
// number are written over next) and returns the part's size. Inline: the
// index check encodes one a row.
inline size_t EncodeWholeNumberKey(uint32_t bits, uint32_t width, bool ascending, uint8_t* out) {
  const uint32_t sign = width == 1 ? 0 : 1u << (8 * width - 1);
  bits = (bits ^ sign) << (32 - 8 * width);
  if (!ascending) bits = ~bits;
  out[0] = ascending ? index_entry::kAscending : index_entry::kDescending;
  out[1] = static_cast<uint8_t>(bits >> 24);
  out[2] = static_cast<uint8_t>(bits >> 16);
  out[3] = static_cast<uint8_t>(bits >> 8);
  out[4] = static_cast<uint8_t>(bits);
  return 1 + width;
}
// ---- end of the block used by the index check ----

}  // namespace layoutfile
