#include "layoutfile/index/entry_key.h"

#include <bit>

#include "layoutfile/error.h"
#include "layoutfile/index/text_key.h"

namespace layoutfile {
namespace {

[[noreturn]] void Unsupported(const std::string& where, const std::string& why) {
  throw Error(ErrorCode::kIndexUnsupported,
              "Cannot keep the index of " + where + " consistent: " + why +
                  ".");
}

// A Yes/No key's byte. Yes is stored as -1 and sorts first: 0x00 for Yes,
// 0xFF for No, inverted for a descending column. (testIndexCodesV1997.mdb,
// Table10 and Table10_desc.)
uint8_t BooleanKey(bool yes, bool ascending) {
  const uint8_t b = yes ? 0x00 : 0xFF;
  return ascending ? b : static_cast<uint8_t>(~b);
}

// A Replication ID key: its 16 bytes with the first three fields (stored
// little-endian) turned big-endian, in two runs of 8 bytes, each followed by
// a mark: 0x09 after the first (more follows), 0x08 after the last (8 bytes
// in it). A descending column inverts the bytes and the last mark, not the
// 0x09. (testIndexCodesV1997.mdb, Table13 and Table13_desc.)
constexpr size_t kGuidSize = 16;
constexpr size_t kGuidRun = 8;
constexpr uint8_t kRunContinues = 0x09;
void AppendGuidKey(const std::string& stored, bool ascending, EntryBytes& out) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(stored[i]); };
  const uint8_t key[kGuidSize] = {b(3), b(2), b(1), b(0), b(5), b(4), b(7), b(6),
                                  b(8), b(9), b(10), b(11), b(12), b(13), b(14), b(15)};
  const uint8_t invert = ascending ? 0x00 : 0xFF;
  for (size_t i = 0; i < kGuidSize; ++i) {
    out.push_back(key[i] ^ invert);
    if (i == kGuidRun - 1) out.push_back(kRunContinues);
  }
  out.push_back(static_cast<uint8_t>(kGuidRun) ^ invert);
}

// The stored bits of a Currency, Single, Double or Date/Time value, as its
// column holds them; nullopt for any other type (or a value of another kind).
std::optional<uint64_t> FixedKeyBits(uint8_t type, const Value& v) {
  switch (type) {
    case col_type::kCurrency:
      if (v.kind != Value::Kind::kCurrency) return std::nullopt;
      return static_cast<uint64_t>(v.i);
    case col_type::kSingle:
      if (v.kind != Value::Kind::kSingle) return std::nullopt;
      return std::bit_cast<uint32_t>(static_cast<float>(v.d));  // widened exactly, narrowed back
    case col_type::kDouble:
    case col_type::kDateTime:
      if (v.kind != Value::Kind::kDouble && v.kind != Value::Kind::kDateTime) return std::nullopt;
      return std::bit_cast<uint64_t>(v.d);
    default: return std::nullopt;
  }
}

void AppendKeyColumn(JetVersion version, const Column& col, bool ascending, const Value& v,
                     const std::string& where, EntryBytes& out) {
  if (v.IsNull()) {
    out.push_back(ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull);
    return;
  }
  if (col.type == col_type::kText && v.kind == Value::Kind::kText) {
    out.push_back(ascending ? index_entry::kAscending : index_entry::kDescending);
    thread_local std::vector<uint8_t> text;  // reused: a scan encodes a key per row
    text.clear();
    AppendTextKey(version, col, v.s, ascending, where, text);
    out.insert(out.end(), text.begin(), text.end());
    return;
  }
  if (col.type == col_type::kBoolean && v.kind == Value::Kind::kBool) {
    out.push_back(ascending ? index_entry::kAscending : index_entry::kDescending);
    out.push_back(BooleanKey(v.i != 0, ascending));
    return;
  }
  if (col.type == col_type::kGuid && v.kind == Value::Kind::kGuid && v.s.size() == kGuidSize) {
    out.push_back(ascending ? index_entry::kAscending : index_entry::kDescending);
    AppendGuidKey(v.s, ascending, out);
    return;
  }
  if (const std::optional<uint64_t> bits = FixedKeyBits(col.type, v)) {
    const uint32_t width = FixedKeyWidth(col.type);
    const size_t at = out.size();
    out.resize(at + 1 + width);
    EncodeFixedKey(col.type, width, ascending, *bits, &out[at]);
    return;
  }
  if (v.kind != Value::Kind::kInt) Unsupported(where, "an index key is not a whole number");
  const uint32_t width = WholeNumberKeyWidth(col.type);
  if (width == 0) {
    Unsupported(where,
                "the index also covers a " + std::string(ColumnTypeName(col.type)) + " field");
  }
  const size_t at = out.size();
  out.resize(at + kMaxWholeNumberKeySize);
  out.resize(at + EncodeWholeNumberKey(width, ascending, static_cast<uint32_t>(v.i), &out[at]));
}

}  // namespace

EntryBytes EncodeKeyColumn(JetVersion version, const Column& col, bool ascending, const Value& v,
                           const std::string& where) {
  EntryBytes out;
  AppendKeyColumn(version, col, ascending, v, where, out);
  return out;
}

std::optional<size_t> KeyColumnWidth(const Column& column, bool is_null) {
  if (is_null) return 1;
  switch (column.type) {
    case col_type::kBoolean:
    case col_type::kByte: return 2;
    case col_type::kInteger: return 3;
    case col_type::kLong:
    case col_type::kSingle: return 5;
    case col_type::kCurrency:
    case col_type::kDouble:
    case col_type::kDateTime: return 9;
    case col_type::kGuid: return 1 + kGuidSize + 2;  // the flag, the bytes, two marks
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
  const size_t at = out.size();
  out.resize(at + kRowPointerSize);
  AppendRowPointer(page, row, &out[at]);
}

}  // namespace layoutfile
