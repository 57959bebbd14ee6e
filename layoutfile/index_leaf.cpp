/*
 * Turns a row's key values into index entry bytes whose plain byte comparison follows the key
 * order, and finds where entries end on an index page. An entry is built column by column in index
 * order, each as a flag byte and an encoded value, then closed with the row's page and row number.
 * Whatever cannot be encoded throws kIndexUnsupported, which leaves a partly built entry in the
 * caller's buffer.
 */
#include "layoutfile/index_leaf.h"

#include <bit>

#include "layoutfile/error.h"
#include "layoutfile/index_text_key.h"

namespace layoutfile {
namespace {

[[noreturn]] void Unsupported(const std::string& where, const std::string& why) {
  throw Error(ErrorCode::kIndexUnsupported,
              "Cannot keep the index of " + where + " consistent: " + why +
                  ". The file was not changed.");
}

void AppendKeyColumn(JetVersion version, const Column& col, bool ascending, const Value& v,
                     const std::string& where, EntryBytes& out) {
  // Tested before the type, so a null is accepted even in a column whose values would be refused;
  // its flag is the whole key.
  if (v.IsNull()) {
    out.push_back(ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull);
    return;
  }
  out.push_back(ascending ? index_entry::kAscending : index_entry::kDescending);
  if (col.type == col_type::kText && v.kind == Value::Kind::kText) {
    std::vector<uint8_t> text;
    AppendTextKey(version, col, v.s, ascending, where, text);
    out.insert(out.end(), text.begin(), text.end());
    return;
  }
  if (v.kind != Value::Kind::kInt) Unsupported(where, "an index key is not a whole number");
  int bytes = 0;
  uint64_t bits = static_cast<uint64_t>(v.i);
  switch (col.type) {
    case col_type::kByte: bytes = 1; break;
    // Flipping the sign bit makes negatives sort first as unsigned bytes: -1 becomes 7F FF and 0
    // becomes 80 00.
    case col_type::kInteger: bytes = 2; bits ^= 0x8000; break;
    case col_type::kLong: bytes = 4; bits ^= 0x80000000u; break;
    default:
      Unsupported(where, "the index also covers a " + std::string(ColumnTypeName(col.type)) +
                             " field");
  }
  // High byte first, so that the first differing byte decides. A Long 5 gives 80 00 00 05, or
  // complemented for a descending column 7F FF FF FA.
  for (int i = bytes - 1; i >= 0; --i) {
    uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
    out.push_back(ascending ? byte : static_cast<uint8_t>(~byte));
  }
}

}  // namespace

EntryBytes EncodeKeyColumn(JetVersion version, const Column& col, bool ascending, const Value& v,
                           const std::string& where) {
  EntryBytes out;
  AppendKeyColumn(version, col, ascending, v, where, out);
  return out;
}

// Widths count the flag byte, hence 5 for a four-byte Long and 1 for a null.
std::optional<size_t> KeyColumnWidth(const Column& column, bool is_null) {
  if (is_null) return 1;
  switch (column.type) {
    case col_type::kByte: return 2;
    case col_type::kInteger: return 3;
    case col_type::kLong:
    case col_type::kSingle: return 5;
    case col_type::kCurrency:
    case col_type::kDouble:
    case col_type::kDateTime: return 9;
    default: return std::nullopt;
  }
}

EntryBytes EncodeIndexEntry(const TableDef& table, const RealIndex& index,
                            const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                            const std::string& where) {
  EntryBytes out;
  AppendIndexEntry(table, index, key_values, page, row, where, out);
  return out;
}

// Appends without clearing `out`; `key_values` must run parallel to `index.columns`.
void AppendIndexEntry(const TableDef& table, const RealIndex& index,
                      const std::vector<Value>& key_values, uint32_t page, uint16_t row,
                      const std::string& where, EntryBytes& out) {
  for (size_t k = 0; k < index.columns.size(); ++k) {
    const IndexColumn& ic = index.columns[k];
    const Column* col = nullptr;
    for (const Column& c : table.columns) {
      if (c.number == ic.column_number) col = &c;
    }
    if (!col) Unsupported(where, "an index column is missing from the table");
    AppendKeyColumn(table.version, *col, ic.ascending, key_values[k], where, out);
  }
  // Three bytes of page and one of row: page 0x123, row 5 ends the entry with 00 01 23 05.
  out.push_back(static_cast<uint8_t>(page >> 16));
  out.push_back(static_cast<uint8_t>(page >> 8));
  out.push_back(static_cast<uint8_t>(page));
  out.push_back(static_cast<uint8_t>(row));
}

IndexEntryEnds ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f) {
  IndexEntryEnds out;
  uint32_t start = f.idx_entries_start;
  // Bit b of the bitmap marks an end at idx_entries_start + b; the set bits
  // of each byte are taken lowest first, without visiting the clear ones.
  for (uint32_t at = f.idx_bitmap; at < f.idx_entries_start; ++at) {
    for (uint32_t bits = page[at]; bits != 0; bits &= bits - 1) {
      const uint32_t b = 8 * (at - f.idx_bitmap) + static_cast<uint32_t>(std::countr_zero(bits));
      const uint32_t end = f.idx_entries_start + b;
      // Ends come in rising order, so only bit 0, an empty first entry, can fail the first test.
      // The ends before a bad one are still returned.
      if (end <= start || end > f.page_size) {
        out.bad = end;
        return out;
      }
      out.ends.push_back(end);
      start = end;
    }
  }
  return out;
}

}  // namespace layoutfile
