/*
 * Builds a table definition in one buffer, then cuts it into a chain of pages. WriteTdef appends
 * the header, a block per index, column descriptors, column names, real index entries, logical
 * entries, index names and long-value maps, in that order. Names carry no number and are matched
 * to their entries by position, so the loops over columns, and likewise those over def.indexes,
 * must run in the same order.
 */
#include "tools/mklayout/tdef_writer.h"

#include <algorithm>

#include "tools/mklayout/writer_format.h"

namespace mklayout {

namespace lf = layoutfile;

namespace {

// The length ahead of the text counts encoded bytes, not characters. Where its field is a single
// byte, a longer text is refused, as the cast would keep only the low byte.
void AppendName(Bytes& b, const std::string& name, const lf::FormatConstants& f, uint16_t cp,
                const std::string& what) {
  Bytes text = EncodeText(name, f, cp, what);
  if (f.name_len_size == 1) {
    if (text.size() > 255) throw Error(what + ": name too long");
    Append8(b, static_cast<uint8_t>(text.size()));
  } else {
    Append16(b, static_cast<uint16_t>(text.size()));
  }
  AppendBytes(b, text);
}

// Starts from zeros, so a field not set for a format or type is stored as 0, such as the Jet 4
// sort order of a column that is neither Text nor Memo.
Bytes Descriptor(const ColumnLayout& c, const lf::FormatConstants& f, uint16_t cp) {
  Bytes d(f.col_desc_size, 0);
  const bool jet4 = f.version == lf::JetVersion::kJet4;
  Put8(d, f.col_type, c.code);
  if (jet4) Put32(d, 1, lf::tdef::kJet4Constant);
  Put16(d, f.col_num, c.number);
  Put16(d, f.col_var_index, c.var_index);
  Put16(d, f.col_index, c.number);
  bool textual = c.code == lf::col_type::kText || c.code == lf::col_type::kMemo;
  if (!jet4) {
    Put16(d, f.col_sort_order, lf::header::kGeneralSortOrder);  // on every Jet 3 column
    Put16(d, writer::kJet3ColCodePage, cp);
  } else if (textual) {
    Put16(d, f.col_sort_order, lf::header::kGeneralSortOrder);
  }
  Put8(d, f.col_flags, c.flags);
  if (jet4) Put8(d, f.col_flags + 1, c.ext_flags);
  Put16(d, f.col_fixed_offset, c.fixed_offset);
  Put16(d, f.col_length, c.length);
  return d;
}

}  // namespace

// `first_page` must already be allocated; further pages are allocated here as needed. An index may
// have at most kIndexColumnSlots columns, which WriteTable checks, since any beyond that would be
// left out.
void WriteTdef(PageFile& file, uint32_t first_page, const TdefContents& def,
               const std::string& where) {
  const auto& f = file.format();
  const bool jet4 = f.version == lf::JetVersion::kJet4;
  const TableLayout& layout = *def.layout;
  const uint32_t num_idx = static_cast<uint32_t>(def.indexes.size());
  const uint16_t num_cols = static_cast<uint16_t>(layout.columns.size());

  Bytes b(f.tdef_header_end, 0);
  Put8(b, 0, lf::page_type::kTableDef);
  Put8(b, 1, 0x01);
  if (!jet4) {
    Put8(b, 2, 'V');
    Put8(b, 3, 'C');
  } else {
    Put32(b, 12, lf::tdef::kJet4Constant);
    Put8(b, writer::kJet4TdefAutonumberFlag, 1);
  }
  Put32(b, f.tdef_num_rows, def.num_rows);
  Put32(b, f.tdef_autonumber, def.last_autonumber);
  Put8(b, f.tdef_table_type, def.table_type);
  Put16(b, f.tdef_max_cols, num_cols);
  Put16(b, f.tdef_num_var_cols, layout.num_var);
  Put16(b, f.tdef_num_cols, num_cols);
  Put32(b, f.tdef_num_idx, num_idx);
  Put32(b, f.tdef_num_real_idx, num_idx);
  Put32(b, f.tdef_usage_map, def.usage_map);
  Put32(b, f.tdef_free_map, def.free_map);

  for (uint32_t i = 0; i < num_idx; ++i) {
    Bytes block(f.tdef_real_idx_block, 0);
    Put32(block, 4, def.num_rows);
    AppendBytes(b, block);
  }
  for (const ColumnLayout& c : layout.columns) AppendBytes(b, Descriptor(c, f, def.codepage));
  for (const ColumnLayout& c : layout.columns) {
    AppendName(b, c.spec.name, f, def.codepage, where + " column \"" + c.spec.name + "\"");
  }
  for (const TdefIndex& idx : def.indexes) {
    Bytes r(f.real_idx_size, 0);
    if (jet4) Put32(r, 0, lf::tdef::kJet4IndexConstant);
    for (uint32_t s = 0; s < lf::tdef::kIndexColumnSlots; ++s) {
      size_t at = f.real_idx_cols + lf::tdef::kIndexColumnSlotSize * s;
      if (s < idx.columns.size()) {
        Put16(r, at, idx.columns[s].first);
        Put8(r, at + lf::tdef::kIndexColumnOrder,
             idx.columns[s].second ? lf::tdef::kIndexColumnAscending
                                   : lf::tdef::kIndexColumnDescending);
      } else {
        // Unused slots need the explicit mark, because a zero would name column 0.
        Put16(r, at, lf::tdef::kNoColumn);
      }
    }
    Put32(r, f.real_idx_usage_map, idx.usage_map);
    Put32(r, f.real_idx_root, idx.root);
    Put8(r, f.real_idx_flags,
         static_cast<uint8_t>(idx.flags | (jet4 ? writer::kJet4IndexFlag : 0)));
    AppendBytes(b, r);
  }
  for (uint32_t i = 0; i < num_idx; ++i) {
    Bytes l(f.logical_idx_size, 0);
    if (jet4) Put32(l, 0, lf::tdef::kJet4Constant);
    // Logical index i stands for real index i, one to one, which is why the header gives the same
    // count for both.
    Put32(l, f.logical_idx_num, i);
    Put32(l, f.logical_idx_real_num, i);
    Put32(l, f.logical_idx_rel_type + 1, 0xFFFFFFFF);  // no related index
    Put8(l, f.logical_idx_type, def.indexes[i].primary ? writer::kLogicalIndexPrimary : 0);
    AppendBytes(b, l);
  }
  for (const TdefIndex& idx : def.indexes) {
    AppendName(b, idx.name, f, def.codepage, where + " index \"" + idx.name + "\"");
  }
  // An entry takes 10 bytes, so one Memo column adds 12 with the end mark, which is written even
  // for an empty list.
  for (const TdefLongValueMaps& m : def.long_value_maps) {
    Append16(b, m.column);
    Append32(b, m.owned);
    Append32(b, m.free_map);
  }
  Append16(b, lf::tdef::kNoColumn);  // ends the long-value map list
  // Has to follow the last append. The length covers the buffer alone, without the 8-byte headers
  // of continuation pages.
  Put32(b, lf::tdef::kLength, static_cast<uint32_t>(b.size()));

  // First page holds the buffer from 0; each continuation page from byte 8.
  const size_t first = std::min<size_t>(b.size(), f.page_size);
  std::span<uint8_t> page = file.Page(first_page);
  PutBytes(page, 0, std::span<const uint8_t>(b).first(first));
  // Free bytes less 8: a 4096-byte page with 1000 used stores 3088. The test keeps the unsigned
  // subtraction from wrapping when fewer than 8 remain.
  if (jet4)
    Put16(page, 2, static_cast<uint16_t>(f.page_size - first > 8 ? f.page_size - first - 8 : 0));
  size_t pos = first;
  uint32_t prev = first_page;
  const size_t chunk = f.page_size - lf::tdef::kContinuationData;
  // In Jet 3, with pages of 2048 bytes, a definition of 5000 is split into 2048, 2040 and 912. One
  // that fits the first page skips the loop.
  while (pos < b.size()) {
    uint32_t next = file.Allocate();
    // The link is set after the page's own bytes, as copying the buffer to the first page from
    // byte 0 would overwrite it. Pages are looked up by number again, so no span is used across
    // Allocate.
    Put32(file.Page(prev), lf::tdef::kNextPage, next);
    std::span<uint8_t> p = file.Page(next);
    size_t n = std::min(chunk, b.size() - pos);
    Put8(p, 0, lf::page_type::kTableDef);
    Put8(p, 1, 0x01);
    if (!jet4) {
      Put8(p, 2, 'V');
      Put8(p, 3, 'C');
    } else {
      Put16(p, 2, static_cast<uint16_t>(chunk - n));
    }
    PutBytes(p, lf::tdef::kContinuationData, std::span<const uint8_t>(b).subspan(pos, n));
    pos += n;
    prev = next;
  }
}

}  // namespace mklayout
