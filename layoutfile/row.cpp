/*
 * Turns the raw bytes of a data page into row ranges and column positions. RowCount checks the
 * offset table, ReadRowSlot uses it to find one row's range, and CrackRowInto reads that row's
 * trailer into a CrackedRow. Slice then computes where a single column lies, without copying or
 * decoding its bytes. A CrackedRow points into the page it came from, so the page must outlive it.
 */
#include "layoutfile/row.h"

#include "layoutfile/error.h"

#include <algorithm>

namespace layoutfile {

uint32_t RowCount(const Pager& pager, const Page& page) {
  const FormatConstants& f = pager.format();
  const uint32_t count = page.view().U16(f.data_row_count);
  // Each table entry takes 2 bytes. ReadRowSlot relies on this check when it reads an entry by row
  // number.
  if (count > kMaxRowsPerPage || f.data_row_table + 2 * count > f.page_size) {
    pager.Corrupt("data page " + std::to_string(page.number) + " claims " +
                  std::to_string(count) + " rows");
  }
  return count;
}

RowSlot ReadRowSlot(const Pager& pager, const Page& page, uint32_t row) {
  const FormatConstants& f = pager.format();
  const uint32_t count = RowCount(pager, page);
  if (row >= count) {
    pager.Corrupt("a reference to row " + std::to_string(row) + " of page " +
                  std::to_string(page.number) + ", which holds " + std::to_string(count) +
                  " rows");
  }
  ByteView v = page.view();
  RowSlot s;
  s.entry = v.U16(f.data_row_table + 2 * row);
  s.start = s.entry & row_flag::kOffsetMask;
  // Rows fill the page from its end downwards, so a row ends where the one before it starts. On a
  // 4096-byte page with row 0 at 4000 and row 1 at 3900, row 1 is [3900, 4000).
  s.end = row == 0 ? f.page_size : (v.U16(f.data_row_table + 2 * (row - 1)) & row_flag::kOffsetMask);
  const uint32_t table_end = f.data_row_table + 2 * count;
  // Deleted rows may have lost their space; only rows that are read must be sane.
  if ((s.entry & row_flag::kFlagMask) != row_flag::kDeleted &&
      (s.start > s.end || s.end > f.page_size || s.start < table_end)) {
    pager.Corrupt("row " + std::to_string(row) + " of page " + std::to_string(page.number) +
                  " lies outside the page (offsets " + std::to_string(s.start) + ".." +
                  std::to_string(s.end) + ")");
  }
  return s;
}

uint32_t FixedSize(const Column& c) {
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

CrackedRow CrackRow(const Pager& pager, const TableDef& table, const Page& page,
                    const RowSlot& slot) {
  CrackedRow out;
  CrackRowInto(pager, table, page, slot, out);
  std::vector<ColumnSlice> all;
  all.reserve(table.columns.size());
  for (size_t k = 0; k < table.columns.size(); ++k) all.push_back(out.Slice(table.columns[k], k));
  // Until this assignment `columns` is empty, so each Slice call above computes its answer.
  // Afterwards Slice returns the stored entry.
  out.columns = std::move(all);
  return out;
}

ColumnSlice CrackedRow::Slice(const Column& c, size_t k) const {
  if (k < columns.size()) return columns[k];
  ColumnSlice s;
  if (c.number >= column_count) return s;  // added after this row was written
  // mask_at + nb == length, and number < nc, so the mask byte is in the row.
  s.bit = (row[mask_at + c.number / 8] >> (c.number % 8)) & 1;
  // A Boolean takes no bytes: its value is `bit`, and `present` stays false even when the row
  // holds the column.
  if (c.type == col_type::kBoolean) return s;
  if (c.fixed()) {
    const uint32_t size = FixedSize(c);
    // `fixed_offset` counts from the end of the column-count field. With a count size of 2 and an
    // offset of 4, a 4-byte column takes bytes 6 to 9 of the row.
    const uint64_t at = static_cast<uint64_t>(count_size) + c.fixed_offset;
    if (at + size > fixed_end) return s;  // not stored in this (older) row
    s.present = s.bit;
    s.offset = start + static_cast<uint32_t>(at);
    s.length = size;
  } else {
    // `var_offsets` is reused between rows and may hold stale entries, so `var_count` decides what
    // is valid. The entry after the last column is the end offset, which makes index + 1 readable.
    if (c.var_index >= var_count) return s;
    const uint32_t a = var_offsets[c.var_index];
    const uint32_t b = var_offsets[c.var_index + 1];
    if (a > b || b > length) {
      throw Error(ErrorCode::kCorrupt, "Damaged database: a variable column of the row at offset " +
                                           std::to_string(start) + " of " +
                                           (what ? *what : std::string("a page")) +
                                           " lies outside the row.");
    }
    s.present = s.bit;
    s.offset = start + a;
    s.length = b - a;
  }
  return s;
}

void CrackRowInto(const Pager& pager, const TableDef& table, const Page& page, const RowSlot& slot,
                  CrackedRow& out) {
  // The slot must not be a deleted one: ReadRowSlot leaves the range of such a slot unchecked, and
  // the subspan below needs start <= end within the page.
  const FormatConstants& f = pager.format();
  // Messages name the page; building a text per row would cost more than the row.
  ByteView row(std::span<const uint8_t>(page.bytes).subspan(slot.start, slot.end - slot.start),
               &page.what);
  const uint32_t len = static_cast<uint32_t>(row.size());
  const uint32_t cc = f.row_count_size;
  const uint32_t nc = cc == 1 ? row.U8(0) : row.U16(0);
  // One mask bit per column, rounded up to whole bytes: 9 columns need 2. The mask is the last
  // thing in the row.
  const uint32_t nb = (nc + 7) / 8;
  if (cc + nb > len) row.Fail(0, cc + nb);
  const uint32_t mask_at = len - nb;

  // Variable-column offsets; entry nv is the end of the variable data.
  std::vector<uint32_t>& off = out.var_offsets;
  uint32_t nv = 0;
  uint32_t fixed_end = mask_at;
  if (table.num_var_cols > 0) {
    if (f.version == JetVersion::kJet4) {
      if (mask_at < 2) row.Fail(0, 2);
      nv = row.U16(mask_at - 2);
      // The offsets run backwards from the count. With mask_at 40 and nv 3, the count is at 38 and
      // the entries are at 36, 34, 32 and 30, so the last one must not fall before the row's
      // start.
      if (4 + 2 * static_cast<uint64_t>(nv) > mask_at) row.Fail(mask_at, 2 * nv);
      off.resize(nv + 1);
      for (uint32_t i = 0; i <= nv; ++i) off[i] = row.U16(mask_at - 4 - 2 * i);
    } else {
      if (mask_at < 1) row.Fail(0, 1);
      nv = row.U8(mask_at - 1);
      // 8-bit offsets: a jump table supplies the high part in rows over 256 bytes.
      uint32_t jumps = (len - 1) / 256;
      const uint64_t first = static_cast<uint64_t>(mask_at) - 1;  // position of nv
      if (first < jumps + 1 + static_cast<uint64_t>(nv)) row.Fail(0, jumps + nv);
      const uint32_t col_ptr = static_cast<uint32_t>(first - jumps - 1);  // off[0]
      // For example, a row of 258 bytes with a 1-byte mask and nv 2 has first 256, jumps 1 and
      // col_ptr 254. Since (254 - 2) / 256 is 0, the jump byte is not used, but it still takes up
      // space, so col_ptr stays.
      if ((col_ptr - nv) / 256 < jumps) --jumps;  // the farthest byte is a dummy
      uint32_t used = 0;
      off.resize(nv + 1);
      // A jump byte names the entry from which offsets are 256 higher. With a jump byte of 1 and
      // low bytes 20 and 10, off[0] is 20 and off[1] is 266.
      for (uint32_t i = 0; i <= nv; ++i) {
        while (used < jumps && row.U8(first - 1 - used) == i) ++used;
        off[i] = row.U8(col_ptr - i) + 256 * used;
      }
    }
    fixed_end = off[0];
    // Only the first offset is checked here; Slice checks the others when their column is read.
    if (fixed_end > len) row.Fail(fixed_end, 0);
  }

  // Leftover entries would make Slice answer with the columns of an earlier row.
  out.columns.clear();
  out.row = page.bytes.data() + slot.start;
  out.what = &page.what;
  out.start = slot.start;
  out.length = len;
  out.column_count = nc;
  out.var_count = nv;
  out.mask_at = mask_at;
  out.fixed_end = fixed_end;
  out.count_size = cc;
}

}  // namespace layoutfile
