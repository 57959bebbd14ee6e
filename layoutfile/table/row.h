// Data-page rows: the row-offset table and the layout of one row.
#pragma once

#include <cstdint>
#include <vector>

#include "layoutfile/pager/pager.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {

inline bool IsDeletedOrRelocated(uint16_t entry) { return (entry & row_flag::kRelocated) != 0; }
inline bool IsOverflowPointer(uint16_t entry) {
  return (entry & row_flag::kFlagMask) == row_flag::kOverflow;
}

// One slot of a data page's row-offset table: the raw entry and the row's
// byte range [start, end) within the page.
struct RowSlot {
  uint16_t entry = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

// Rows on the page; checks that the offset table fits.
uint32_t RowCount(const Pager& pager, const Page& page);
// Slot `row`; throws kCorrupt if the row's range does not lie in the page.
RowSlot ReadRowSlot(const Pager& pager, const Page& page, uint32_t row);
// The same for a caller that has the page's RowCount already (a scan).
inline RowSlot ReadRowSlot(const Pager& pager, const Page& page, uint32_t row, uint32_t count);

// Fixed size in bytes of a column type (0 for variable-length types).
inline uint32_t FixedSize(const Column& c) {
  switch (c.type) {
    case col_type::kBoolean: return 0;
    case col_type::kByte: return 1;
    case col_type::kInteger: return 2;
    case col_type::kLong:
    case col_type::kSingle: return 4;
    case col_type::kCurrency:
    case col_type::kDouble:
    case col_type::kDateTime: return 8;
    case col_type::kGuid: return 16;
    case col_type::kNumeric: return 17;
    default: return c.length;
  }
}

// Where a column's bytes sit inside a row (offsets relative to the page).
struct ColumnSlice {
  bool present = false;  // false: the row does not hold this column, or it is null
  bool bit = false;      // the null-mask bit (the value of a Yes/No column)
  uint32_t offset = 0;
  uint32_t length = 0;
};

// What CrackedRow::Slice needs of a column, taken out once for a scan.
struct ColumnRef {
  explicit ColumnRef(const Column& c)
      : number(c.number),
        var_index(c.var_index),
        fixed_offset(c.fixed_offset),
        size(FixedSize(c)),
        boolean(c.type == col_type::kBoolean),
        fixed(c.fixed()) {}
  uint16_t number;
  uint16_t var_index;
  uint16_t fixed_offset;
  uint32_t size;
  bool boolean;
  bool fixed;
};

// A row's layout, and its columns in the table's column order.
struct CrackedRow {
  // Every column, filled by CrackRow; empty after CrackRowInto, which leaves
  // the columns to Slice so that a scan only pays for the fields it reads.
  std::vector<ColumnSlice> columns;
  // Entry nv is the end of the variable data. Left empty where each offset
  // can be read on its own from the row (see VarOffset): a scan then reads
  // only those of the columns it uses.
  std::vector<uint32_t> var_offsets;
  const uint8_t* row = nullptr;       // the row's first byte in its page
  const Page* page = nullptr;         // the page, for messages
  uint32_t start = 0;                 // the row's offset in its page
  uint32_t length = 0;
  uint32_t column_count = 0;  // columns the row holds (nc)
  uint32_t var_count = 0;     // variable columns the row holds (nv)
  uint32_t mask_at = 0;       // the null mask's offset in the row
  uint32_t fixed_end = 0;     // end of the fixed area in the row
  uint32_t count_size = 0;    // size of the column-count field
  uint32_t var_at = 0;        // without var_offsets: where offset 0 is stored in the row
  bool wide_offsets = false;  // without var_offsets: 2-byte offsets, stored downwards

  // Variable-column offset i (i <= var_count).
  uint32_t VarOffset(uint32_t i) const {
    if (!var_offsets.empty()) return var_offsets[i];
    // CrackRowInto checked that the whole offset list lies in the row.
    return wide_offsets ? LoadU16(row + var_at - 2 * i) : row[var_at - i];
  }
  // Column `k` (which is `column`) of the row.
  ColumnSlice Slice(const Column& column, size_t k) const {
    if (k < columns.size()) return columns[k];
    return Slice(ColumnRef(column));
  }
  // The same for a column looked at in many rows.
  ColumnSlice Slice(const ColumnRef& column) const {
    ColumnSlice s;
    if (column.number >= column_count) return s;  // added after this row was written
    // mask_at + nb == length, and number < nc, so the mask byte is in the row.
    s.bit = (row[mask_at + column.number / 8] >> (column.number % 8)) & 1;
    if (column.boolean) return s;
    if (column.fixed) {
      const uint64_t at = static_cast<uint64_t>(count_size) + column.fixed_offset;
      if (at + column.size > fixed_end) return s;  // not stored in this (older) row
      s.present = s.bit;
      s.offset = start + static_cast<uint32_t>(at);
      s.length = column.size;
    } else {
      if (column.var_index >= var_count) return s;
      const uint32_t a = VarOffset(column.var_index);
      const uint32_t b = VarOffset(column.var_index + 1u);
      if (a > b || b > length) VarOutside();
      s.present = s.bit;
      s.offset = start + a;
      s.length = b - a;
    }
    return s;
  }
  [[noreturn]] void VarOutside() const;
};

// Splits the row in [slot.start, slot.end) of `page`.
CrackedRow CrackRow(const Pager& pager, const TableDef& table, const Page& page,
                    const RowSlot& slot);
// The row's layout into `out`, reusing its storage; columns come from
// out.Slice (for scans).
inline void CrackRowInto(const Pager& pager, const TableDef& table, const Page& page,
                         const RowSlot& slot, CrackedRow& out);

// Inline: both run for every row of a scan. The rare paths are out of line.
namespace row_detail {
[[noreturn]] void NoSuchRow(const Pager& pager, const Page& page, uint32_t row, uint32_t count);
[[noreturn]] void RowOutside(const Pager& pager, const Page& page, uint32_t row,
                             const RowSlot& s);
// Jet 3 offsets of a row with a jump table (rows over 256 bytes).
void Jet3JumpOffsets(const ByteView& row, uint32_t first, uint32_t col_ptr, uint32_t nv,
                     uint32_t jumps, std::vector<uint32_t>& off);
// Where a cracked row's parts are, once both ways of reading it found them.
inline void SetLayout(const Page& page, uint32_t start, uint32_t len, uint32_t nc, uint32_t nv,
                      uint32_t mask_at, uint32_t fixed_end, uint32_t cc, CrackedRow& out) {
  out.columns.clear();
  out.page = &page;
  out.start = start;
  out.length = len;
  out.column_count = nc;
  out.var_count = nv;
  out.mask_at = mask_at;
  out.fixed_end = fixed_end;
  out.count_size = cc;
}
}  // namespace row_detail

// Slot `row` from its offset-table entry and the one before it (row 0 ends
// at the page's end).
inline RowSlot MakeRowSlot(const FormatConstants& f, uint32_t row, uint16_t entry,
                           uint16_t entry_before) {
  RowSlot s;
  s.entry = entry;
  s.start = entry & row_flag::kOffsetMask;
  s.end = row == 0 ? f.page_size : (entry_before & row_flag::kOffsetMask);
  return s;
}
// Whether a slot of a page with `count` rows is one ReadRowSlot lets
// through. Deleted rows may have lost their space; only rows that are read
// must be sane.
inline bool RowSlotSane(const FormatConstants& f, const RowSlot& s, uint32_t count) {
  const uint32_t table_end = f.data_row_table + 2 * count;
  return (s.entry & row_flag::kFlagMask) == row_flag::kDeleted ||
         (s.start <= s.end && s.end <= f.page_size && s.start >= table_end);
}

inline RowSlot ReadRowSlot(const Pager& pager, const Page& page, uint32_t row, uint32_t count) {
  const FormatConstants& f = pager.format();
  if (row >= count) row_detail::NoSuchRow(pager, page, row, count);
  ByteView v = page.view();
  const uint16_t entry = v.U16(f.data_row_table + 2 * row);
  const RowSlot s =
      MakeRowSlot(f, row, entry, row == 0 ? 0 : v.U16(f.data_row_table + 2 * (row - 1)));
  if (!RowSlotSane(f, s, count)) row_detail::RowOutside(pager, page, row, s);
  return s;
}

// Where the parts of the common row are: whole in the page, and in Jet 3 no
// longer than 256 bytes (no jump table).
struct PlainRowLayout {
  uint32_t column_count = 0;  // nc
  uint32_t var_count = 0;     // nv
  uint32_t mask_at = 0;       // the null mask's offset in the row
  uint32_t fixed_end = 0;     // end of the fixed area in the row
  uint32_t var_at = 0;        // where variable offset 0 is stored in the row
};
// The layout of the `len` bytes at `row` in few steps; false for any other
// row and any damage, which the checked path of CrackRowInto then reads or
// reports. The one parser of the common row: scans and the index check's
// fast path both read rows through it.
inline bool ParsePlainRow(const FormatConstants& f, uint32_t num_var_cols, const uint8_t* row,
                          uint32_t len, PlainRowLayout& out) {
  const uint32_t cc = f.row_count_size;
  if (len < 2 || (f.version != JetVersion::kJet4 && len > 256)) return false;
  const uint32_t nc = cc == 1 ? row[0] : LoadU16(row);
  const uint32_t nb = (nc + 7) / 8;
  if (cc + nb > len) return false;
  out.column_count = nc;
  out.mask_at = len - nb;
  out.var_count = 0;
  out.fixed_end = out.mask_at;
  if (num_var_cols > 0) {
    const uint32_t mask_at = out.mask_at;
    if (f.version == JetVersion::kJet4) {
      if (mask_at < 4) return false;
      out.var_count = LoadU16(row + mask_at - 2);
      if (4 + 2 * out.var_count > mask_at) return false;
      out.var_at = mask_at - 4;
      out.fixed_end = LoadU16(row + mask_at - 4);
    } else {
      if (mask_at < 2) return false;
      out.var_count = row[mask_at - 1];
      if (mask_at < 2 + out.var_count) return false;
      out.var_at = mask_at - 2;
      out.fixed_end = row[mask_at - 2];
    }
    if (out.fixed_end > len) return false;
  }
  return true;
}

// The common row (see ParsePlainRow) cracked. False, with `out` unusable,
// for any other row and any damage.
inline bool CrackPlainRow(const FormatConstants& f, const TableDef& table, const Page& page,
                          const RowSlot& slot, CrackedRow& out) {
  const std::span<const uint8_t> bytes = page.data();
  if (slot.start > slot.end || slot.end > bytes.size()) return false;
  const uint8_t* row = bytes.data() + slot.start;
  const uint32_t len = slot.end - slot.start;
  PlainRowLayout layout;
  if (!ParsePlainRow(f, table.num_var_cols, row, len, layout)) return false;
  out.var_offsets.clear();
  out.row = row;
  out.wide_offsets = f.version == JetVersion::kJet4;
  if (table.num_var_cols > 0) out.var_at = layout.var_at;
  row_detail::SetLayout(page, slot.start, len, layout.column_count, layout.var_count,
                        layout.mask_at, layout.fixed_end, f.row_count_size, out);
  return true;
}

inline void CrackRowInto(const Pager& pager, const TableDef& table, const Page& page,
                         const RowSlot& slot, CrackedRow& out) {
  const FormatConstants& f = pager.format();
  if (CrackPlainRow(f, table, page, slot, out)) return;
  // Messages name the page; building a text per row would cost more than the row.
  ByteView row = page.ViewOf(page.data().subspan(slot.start, slot.end - slot.start));
  const uint32_t len = static_cast<uint32_t>(row.size());
  const uint32_t cc = f.row_count_size;
  const uint32_t nc = cc == 1 ? row.U8(0) : row.U16(0);
  const uint32_t nb = (nc + 7) / 8;
  if (cc + nb > len) row.Fail(0, cc + nb);
  const uint32_t mask_at = len - nb;

  // Variable-column offsets; entry nv is the end of the variable data.
  // Where each can be read on its own they stay in the row (VarOffset).
  out.var_offsets.clear();
  uint32_t nv = 0;
  uint32_t fixed_end = mask_at;
  out.row = page.data().data() + slot.start;
  out.wide_offsets = f.version == JetVersion::kJet4;
  if (table.num_var_cols > 0) {
    if (f.version == JetVersion::kJet4) {
      if (mask_at < 2) row.Fail(0, 2);
      nv = row.U16(mask_at - 2);
      if (4 + 2 * static_cast<uint64_t>(nv) > mask_at) row.Fail(mask_at, 2 * nv);
      out.var_at = mask_at - 4;
    } else {
      if (mask_at < 1) row.Fail(0, 1);
      nv = row.U8(mask_at - 1);
      // 8-bit offsets: a jump table supplies the high part in rows over 256 bytes.
      uint32_t jumps = (len - 1) / 256;
      const uint64_t first = static_cast<uint64_t>(mask_at) - 1;  // position of nv
      if (first < jumps + 1 + static_cast<uint64_t>(nv)) row.Fail(0, jumps + nv);
      const uint32_t col_ptr = static_cast<uint32_t>(first - jumps - 1);  // off[0]
      if ((col_ptr - nv) / 256 < jumps) --jumps;  // the farthest byte is a dummy
      out.var_at = col_ptr;
      if (jumps > 0) {
        row_detail::Jet3JumpOffsets(row, static_cast<uint32_t>(first), col_ptr, nv, jumps,
                                    out.var_offsets);
      }
    }
    fixed_end = out.VarOffset(0);
    if (fixed_end > len) row.Fail(fixed_end, 0);
  }

  row_detail::SetLayout(page, slot.start, len, nc, nv, mask_at, fixed_end, cc, out);
}

}  // namespace layoutfile
