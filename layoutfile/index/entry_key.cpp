#include "layoutfile/index/entry_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "layoutfile/error.h"
#include "layoutfile/index/text_key.h"

namespace layoutfile {
namespace {

[[noreturn]] void Unsupported(const std::string& where, const std::string& why) {
  throw Error(ErrorCode::kIndexUnsupported,
              "Cannot keep the index of " + where + " consistent: " + why +
                  ". The file was not changed.");
}

void AppendKeyColumn(JetVersion version, const Column& col, bool ascending, const Value& v,
                     const std::string& where, EntryBytes& out) {
  if (v.IsNull()) {
    out.push_back(ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull);
    return;
  }
  if (col.type == col_type::kText && v.kind == Value::Kind::kText) {
    out.push_back(ascending ? index_entry::kAscending : index_entry::kDescending);
    std::vector<uint8_t> text;
    AppendTextKey(version, col, v.s, ascending, where, text);
    out.insert(out.end(), text.begin(), text.end());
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

IndexEntryEnds ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f) {
  IndexEntryEnds out;
  ReadIndexEntryEnds(page, f, out);
  return out;
}

namespace {

// Bits [64 * w, 64 * w + 64) of the entry bitmap, bit i of byte j being
// bit 8 * j + i.
uint64_t BitmapWord(std::span<const uint8_t> bitmap, size_t w) {
  uint64_t word = 0;
  const size_t from = 8 * w;
  const size_t n = std::min<size_t>(8, bitmap.size() - from);
  if constexpr (std::endian::native == std::endian::little) {
    if (n == 8) {
      std::memcpy(&word, bitmap.data() + from, 8);
      return word;
    }
  }
  for (size_t j = 0; j < n; ++j) word |= static_cast<uint64_t>(bitmap[from + j]) << (8 * j);
  return word;
}

std::span<const uint8_t> Bitmap(std::span<const uint8_t> page, const FormatConstants& f) {
  const size_t end = std::min<size_t>(f.idx_entries_start, page.size());
  if (end <= f.idx_bitmap) return {};
  return page.subspan(f.idx_bitmap, end - f.idx_bitmap);
}

}  // namespace

void ReadIndexEntryEnds(std::span<const uint8_t> page, const FormatConstants& f,
                        IndexEntryEnds& out) {
  out.bad.reset();
  const std::span<const uint8_t> bitmap = Bitmap(page, f);
  const size_t words = (bitmap.size() + 7) / 8;
  size_t count = 0;
  for (size_t w = 0; w < words; ++w) count += static_cast<size_t>(std::popcount(BitmapWord(bitmap, w)));
  out.ends.resize(count);
  uint32_t* at = out.ends.data();
  for (size_t w = 0; w < words; ++w) {
    const uint32_t base = f.idx_entries_start + static_cast<uint32_t>(64 * w);
    for (uint64_t bits = BitmapWord(bitmap, w); bits != 0; bits &= bits - 1) {
      *at++ = base + static_cast<uint32_t>(std::countr_zero(bits));
    }
  }
  // Each end lies past the one before; only the first can fail to lie past
  // the area's start, and only the last ones can lie past the page.
  if (count > 0 && out.ends.front() == f.idx_entries_start) {
    out.bad = out.ends.front();
    out.ends.clear();
  } else if (count > 0 && out.ends.back() > f.page_size) {
    auto past = std::upper_bound(out.ends.begin(), out.ends.end(), f.page_size);
    out.bad = *past;
    out.ends.erase(past, out.ends.end());
  }
}

IndexEntryEdges ReadIndexEntryEdges(std::span<const uint8_t> page, const FormatConstants& f) {
  IndexEntryEdges out;
  const std::span<const uint8_t> bitmap = Bitmap(page, f);
  const size_t words = (bitmap.size() + 7) / 8;
  size_t w = 0;
  while (w < words && BitmapWord(bitmap, w) == 0) ++w;
  if (w == words) return out;
  const auto end_of = [&](size_t word, int bit) {
    return f.idx_entries_start + static_cast<uint32_t>(64 * word + static_cast<size_t>(bit));
  };
  out.first = end_of(w, std::countr_zero(BitmapWord(bitmap, w)));
  size_t v = words;
  while (BitmapWord(bitmap, --v) == 0) {
  }
  uint64_t high = BitmapWord(bitmap, v);
  out.last = end_of(v, 63 - std::countl_zero(high));
  high &= ~(uint64_t{1} << (63 - std::countl_zero(high)));
  while (high == 0 && v > w) high = BitmapWord(bitmap, --v);
  out.count = high == 0 ? 1 : 2;
  if (high != 0) out.before_last = end_of(v, 63 - std::countl_zero(high));
  out.bad = out.first == f.idx_entries_start || out.last > f.page_size;
  return out;
}

}  // namespace layoutfile
