// The fast match of an index's leaves to the rows (see leaf_match.h).
#include "layoutfile/index/leaf_match.h"

#include <string>

#include "layoutfile/index/entry_key.h"
#include "layoutfile/table/usage_map.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {
namespace {

uint8_t NullFlag(const NumberKey& k) {
  return k.ascending ? index_entry::kAscendingNull : index_entry::kDescendingNull;
}

// Writes a key's flag and number (its bytes at `at`) and returns their
// size; may write up to kMaxNumberKeySize bytes.
size_t EncodeNumber(const NumberKey& k, const uint8_t* at, uint8_t* out) {
  const uint32_t bits = k.width == 4 ? LoadU32(at) : k.width == 2 ? LoadU16(at) : at[0];
  return EncodeWholeNumberKey(k.width, k.ascending, bits, out);
}

// The keys of the `len` bytes of a row at `row` as ParsePlainRow and
// CrackedRow::Slice find them, encoded into `out` without the pointer;
// 0 when ParsePlainRow would not take the row (or there are no keys).
size_t EncodePlainRow(const FormatConstants& f, const TableDef& table,
                      const std::vector<NumberKey>& keys, const uint8_t* row, uint32_t len,
                      uint8_t* out, bool& all_null, bool& any_null) {
  PlainRowLayout layout;
  if (!ParsePlainRow(f, table.num_var_cols, row, len, layout)) return 0;
  const uint32_t cc = f.row_count_size;
  size_t n = 0;
  for (const NumberKey& k : keys) {
    const uint32_t at = cc + k.ref.fixed_offset;
    if (k.ref.number >= layout.column_count || at + k.width > layout.fixed_end ||
        !((row[layout.mask_at + k.ref.number / 8] >> (k.ref.number % 8)) & 1)) {
      out[n++] = NullFlag(k);
      any_null = true;
      continue;
    }
    all_null = false;
    n += EncodeNumber(k, row + at, out + n);
  }
  return n;
}

// ScanRows for RowsMatchLeaves, giving each row's expected entry: the
// same rows in the same order, with the same errors. The common row (the
// one ParsePlainRow takes) has its keys read here, in the loop; every
// other row is cracked and read as a scan does.
template <class Take>
void ScanKeyRows(const Pager& pager, const TableDef& table, const std::vector<NumberKey>& keys,
                 uint8_t* encoded, Take&& take) {
  const FormatConstants& f = pager.format();
  const std::string role = "data page of table '" + table.name + "':";
  ScannedRow out;
  std::shared_ptr<const Page> overflow;
  for (uint32_t number : ReadUsageMap(pager, table.usage_map)) {
    const std::shared_ptr<const Page> page = scan_detail::ReadDataPage(pager, table, number, role);
    const uint32_t rows = RowCount(pager, *page);
    const std::span<const uint8_t> bytes = page->data();
    // RowCount found the offset table inside the page.
    const bool whole = bytes.size() >= f.page_size;
    for (uint32_t r = 0; r < rows; ++r) {
      bool all_null = true;
      bool any_null = false;
      size_t size = 0;
      if (whole) {
        const uint8_t* entries = bytes.data() + f.data_row_table;
        const RowSlot slot =
            MakeRowSlot(f, r, LoadU16(entries + 2 * r), r == 0 ? 0 : LoadU16(entries + 2 * (r - 1)));
        // What ReadRowSlot lets through; anything else it reports, below.
        const bool sane = RowSlotSane(f, slot, rows);
        if (sane && IsDeletedOrRelocated(slot.entry)) continue;
        if (sane && (slot.entry & row_flag::kFlagMask) == 0) {
          size = EncodePlainRow(f, table, keys, bytes.data() + slot.start, slot.end - slot.start,
                                encoded, all_null, any_null);
        }
      }
      if (size == 0) {  // as ScanRows does it
        if (!scan_detail::ReadRow(pager, table, *page, number, r, rows, role, out, overflow)) {
          continue;
        }
        all_null = true;
        any_null = false;
        size = EncodeNumberKeys(pager, keys, out, encoded, all_null, any_null);
        overflow.reset();
      } else {
        size += AppendRowPointer(number, r, encoded + size);
      }
      take(number, r, std::span<const uint8_t>(encoded, size), all_null, any_null);
    }
  }
}

}  // namespace

std::optional<std::vector<NumberKey>> NumberKeys(const RealIndex& index,
                                                 const std::vector<const Column*>& columns) {
  std::vector<NumberKey> out;
  for (size_t k = 0; k < columns.size(); ++k) {
    const Column& c = *columns[k];
    uint32_t width = 0;
    switch (c.type) {
      case col_type::kByte: width = 1; break;
      case col_type::kInteger: width = 2; break;
      case col_type::kLong: width = 4; break;
      default: return std::nullopt;
    }
    if (!c.fixed()) return std::nullopt;
    out.push_back({&c, ColumnRef(c), width, index.columns[k].ascending});
  }
  return out;
}

size_t EncodeNumberKeys(const Pager& pager, const std::vector<NumberKey>& keys,
                        const ScannedRow& row, uint8_t* out, bool& all_null, bool& any_null) {
  const std::span<const uint8_t> bytes = row.page->data();
  size_t n = 0;
  for (const NumberKey& k : keys) {
    const ColumnSlice s = row.cracked.Slice(k.ref);
    if (!s.present) {
      out[n++] = NullFlag(k);
      any_null = true;
      continue;
    }
    all_null = false;
    if (s.offset <= bytes.size() && k.width <= bytes.size() - s.offset) {
      n += EncodeNumber(k, bytes.data() + s.offset, out + n);
    } else {
      // A number the fast path cannot read from the page: the decoder says
      // what is wrong with it.
      const int64_t value = DecodeValue(pager, *k.column, *row.page, s).i;
      n += EncodeWholeNumberKey(k.width, k.ascending, static_cast<uint32_t>(value), out + n);
    }
  }
  n += AppendRowPointer(row.id.page, row.id.row, out + n);
  return n;
}

bool RowsMatchLeaves(const Pager& pager, const TableDef& table, const RealIndex& index,
                     const std::vector<NumberKey>& keys, LeafMatch& match,
                     std::vector<uint32_t>& null_keys) {
  const bool ignore_nulls = (index.flags & index_flag::kIgnoreNulls) != 0;
  const bool unique = index.unique();
  std::vector<uint8_t> encoded(keys.size() * kMaxNumberKeySize + kRowPointerSize);
  ScanKeyRows(pager, table, keys, encoded.data(),
              [&](uint32_t page, uint32_t row, std::span<const uint8_t> entry, bool all_null,
                  bool any_null) {
                if (ignore_nulls && all_null) return;
                if (any_null && unique) null_keys.push_back(MakePgRow(page, row));
                // The rest of a failed match only for the scan's errors and null keys.
                match.Take(entry);
              });
  return match.AllMatched();
}

bool KnownRowsMatchLeaves(const KnownColumn& known, const RealIndex& index, const NumberKey& key,
                          LeafMatch& match, std::vector<uint32_t>& null_keys) {
  if (!match.usable()) return false;
  const bool ignore_nulls = (index.flags & index_flag::kIgnoreNulls) != 0;
  const bool unique = index.unique();
  uint8_t encoded[kMaxNumberKeySize + kRowPointerSize];
  // The values the column can hold: unsigned bytes, signed Integers and Longs.
  const int64_t sign = key.width == 1 ? 0 : int64_t{1} << (8 * key.width - 1);
  const int64_t low = key.width == 1 ? 0 : -sign;
  const int64_t high = key.width == 1 ? 0xFF : sign - 1;
  const uint32_t mask = key.width == 4 ? 0xFFFFFFFFu : (1u << (8 * key.width)) - 1;
  const bool complete = known.rows([&](std::span<const KnownRow> rows) {
    for (const KnownRow& r : rows) {
      if (!match.usable()) return;
      size_t size = 0;
      if (r.null) {
        if (ignore_nulls) continue;
        if (unique) null_keys.push_back(MakePgRow(r.page, r.row));
        encoded[size++] = NullFlag(key);
      } else if (r.value < low || r.value > high) {
        match.Fail();  // no value the column holds
        return;
      } else {
        size = EncodeWholeNumberKey(key.width, key.ascending,
                                    static_cast<uint32_t>(r.value) & mask, encoded);
      }
      size += AppendRowPointer(r.page, r.row, encoded + size);
      match.Take(std::span<const uint8_t>(encoded, size));
    }
  });
  return complete && match.AllMatched();
}

}  // namespace layoutfile
