// A row's index entry bytes: each key column's part (a whole number,
// Currency, floating point, Date/Time, Yes/No, Replication ID, or text in
// the General sort order of the file's version, text_key.h), then the row
// pointer.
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
#include "layoutfile/util/byte_view.h"
#include "layoutfile/value.h"

namespace layoutfile {

// The row pointer every leaf entry ends with: three bytes of the row's
// header page and one of its row, big-endian, which is its pg_row (PageOf,
// RowOf) as it stands.
inline constexpr size_t kRowPointerSize = 4;

// Writes the pointer of row `row` of page `page` to `out` (kRowPointerSize
// bytes) and returns its size.
inline size_t AppendRowPointer(uint32_t page, uint32_t row, uint8_t* out) {
  out[0] = static_cast<uint8_t>(page >> 16);
  out[1] = static_cast<uint8_t>(page >> 8);
  out[2] = static_cast<uint8_t>(page);
  out[3] = static_cast<uint8_t>(row);
  return kRowPointerSize;
}

// The pg_row of the row that `entry` (a leaf entry, at least
// kRowPointerSize bytes) points at.
inline uint32_t RowPointerOf(std::span<const uint8_t> entry) {
  return LoadU32BigEndian(entry.data() + entry.size() - kRowPointerSize);
}

// The width of the number of a whole-number key column of type
// `column_type`: 1 for a Byte, 2 for an Integer, 4 for a Long; 0 for any
// other type.
inline constexpr uint32_t WholeNumberKeyWidth(uint8_t column_type) {
  return column_type == col_type::kByte      ? 1
         : column_type == col_type::kInteger ? 2
         : column_type == col_type::kLong    ? 4
                                             : 0;
}
// The most bytes EncodeWholeNumberKey writes: the flag and a Long.
inline constexpr size_t kMaxWholeNumberKeySize = 5;

// A whole-number key column's part of an entry, to `out`: the flag, then
// the number (the low `width` bytes of `bits`, as WholeNumberKeyWidth
// gives them) big-endian, with the sign bit flipped where the type has one
// (a Byte has none) so that negative numbers sort first, and every byte
// inverted for a descending column. Writes kMaxWholeNumberKeySize bytes
// whatever the width, those past the number to be written over next, and
// returns the key's size, 1 + width.
inline size_t EncodeWholeNumberKey(uint32_t width, bool ascending, uint32_t bits, uint8_t* out) {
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

// The width of the stored value of a Currency (8), Single (4), Double or
// Date/Time (8) key column; 0 for any other type.
inline constexpr uint32_t FixedKeyWidth(uint8_t column_type) {
  return column_type == col_type::kSingle ? 4
         : column_type == col_type::kCurrency || column_type == col_type::kDouble ||
                 column_type == col_type::kDateTime
             ? 8
             : 0;
}

// Such a key column's part of an entry, to `out` (1 + width bytes): the
// flag, then the value's stored bits (the low `width` bytes of `bits`)
// big-endian, ordered so that the bytes sort as the values do. Currency is
// a whole number of ten-thousandths: its sign bit is flipped. Single,
// Double and Date/Time (a Double of days) are IEEE numbers: a positive one
// has its sign bit flipped, a negative one every bit inverted. A descending
// column then inverts every byte.
inline void EncodeFixedKey(uint8_t column_type, uint32_t width, bool ascending, uint64_t bits,
                           uint8_t* out) {
  const uint64_t sign = uint64_t{1} << (8 * width - 1);
  const uint64_t mask = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  bits &= mask;
  if (column_type != col_type::kCurrency && (bits & sign)) {
    bits = ~bits & mask;
  } else {
    bits ^= sign;
  }
  if (!ascending) bits = ~bits & mask;
  out[0] = ascending ? index_entry::kAscending : index_entry::kDescending;
  for (uint32_t i = 0; i < width; ++i) out[1 + i] = static_cast<uint8_t>(bits >> (8 * (width - 1 - i)));
}

// The entry bytes of a row: each key column's flag and encoded value, then
// the row's header slot. Throws kIndexUnsupported for a key the engine
// cannot encode (Decimal, Binary, text beyond the General sort order).
EntryBytes EncodeIndexEntry(const TableDef& table, const RealIndex& index,
                            const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                            const std::string& where);

// The same, appended to `out`: a scan encodes one entry per row.
void AppendIndexEntry(const TableDef& table, const RealIndex& index,
                      const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                      const std::string& where, EntryBytes& out);

// One key column's part of an entry: its flag byte, then the value (any
// of the types above).
EntryBytes EncodeKeyColumn(JetVersion version, const Column& column, bool ascending,
                           const Value& value, const std::string& where);

// How many bytes a key column's part of an entry takes, when that follows
// from its type alone (a flag byte for a null, else the flag and the fixed
// width of the encoded value); nullopt for text and other variable keys.
std::optional<size_t> KeyColumnWidth(const Column& column, bool is_null);

}  // namespace layoutfile
