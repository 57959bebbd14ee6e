// Table definitions read from, and index roots written to, TDEF pages.
#include "layoutfile/table/table_def_io.h"

#include <algorithm>
#include <set>

#include "layoutfile/util/text.h"

namespace layoutfile {
namespace {

// The definition pages joined: the first page whole, every continuation page
// from byte 8.
std::vector<uint8_t> JoinDefinition(const Pager& pager, uint32_t first, const std::string& name) {
  std::vector<uint8_t> buf;
  std::set<uint32_t> seen;
  uint32_t next = first;
  bool head = true;
  while (next != 0) {
    if (!seen.insert(next).second) {
      pager.Corrupt("the definition of table '" + name + "' loops back to page " +
                    std::to_string(next));
    }
    auto page = pager.ReadTyped(next, page_type::kTableDef, ("definition of table '" + name + "',").c_str());
    const size_t from = head ? 0 : tdef::kContinuationData;
    buf.insert(buf.end(), page->bytes.begin() + from, page->bytes.end());
    next = page->view().U32(tdef::kNextPage);
    head = false;
  }
  return buf;
}

std::string ReadName(const ByteView& v, size_t& pos, const FormatConstants& f, uint16_t code_page) {
  size_t len = f.name_len_size == 1 ? v.U8(pos) : v.U16(pos);
  pos += f.name_len_size;
  auto bytes = v.Span(pos, len);
  pos += len;
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return f.version == JetVersion::kJet4 ? DecodeUcs2(raw) : DecodeCodePage(raw, code_page);
}

}  // namespace

TableDef ReadTableDef(const Pager& pager, uint32_t tdef_page, const std::string& name) {
  const FormatConstants& f = pager.format();
  std::vector<uint8_t> buf = JoinDefinition(pager, tdef_page, name);
  const std::string what = "the definition of table '" + name + "' (page " +
                           std::to_string(tdef_page) + ") in " + pager.name();
  ByteView v(buf, &what);

  TableDef t;
  t.name = name;
  t.version = f.version;
  t.tdef_page = tdef_page;
  t.num_rows = v.U32(f.tdef_num_rows);
  t.table_type = v.U8(f.tdef_table_type);
  t.max_cols = v.U16(f.tdef_max_cols);
  t.num_var_cols = v.U16(f.tdef_num_var_cols);
  const uint16_t num_cols = v.U16(f.tdef_num_cols);
  const uint32_t num_idx = v.U32(f.tdef_num_idx);
  const uint32_t num_real_idx = v.U32(f.tdef_num_real_idx);
  t.usage_map = v.U32(f.tdef_usage_map);
  t.free_map = v.U32(f.tdef_free_map);
  // Access allows 255 fields; far more means a damaged definition, which
  // would otherwise make every row of a scan cost tens of thousands of steps.
  if (num_cols > kMaxColumns) {
    pager.Corrupt("the definition of table '" + name + "' claims " + std::to_string(num_cols) +
                  " columns");
  }
  // Each index needs far more than a byte of definition; this keeps the
  // arithmetic below from overflowing on a damaged count.
  if (num_idx > buf.size() || num_real_idx > buf.size()) {
    pager.Corrupt("the definition of table '" + name + "' claims " +
                  std::to_string(std::max(num_idx, num_real_idx)) + " indexes");
  }

  size_t pos = f.tdef_header_end + static_cast<size_t>(num_real_idx) * f.tdef_real_idx_block;
  const size_t desc_start = pos;
  pos += static_cast<size_t>(num_cols) * f.col_desc_size;
  for (uint16_t i = 0; i < num_cols; ++i) {
    ByteView d = v.Sub(desc_start + static_cast<size_t>(i) * f.col_desc_size, f.col_desc_size);
    Column c;
    c.type = d.U8(f.col_type);
    c.number = d.U16(f.col_num);
    c.var_index = d.U16(f.col_var_index);
    c.flags = d.U8(f.col_flags);
    c.fixed_offset = d.U16(f.col_fixed_offset);
    c.length = d.U16(f.col_length);
    if (c.type == col_type::kText || c.type == col_type::kMemo) {
      c.sort_order = d.U16(f.col_sort_order);
      if (f.version == JetVersion::kJet4) c.sort_version = d.U8(f.col_sort_order + 3);
    }
    if (f.version == JetVersion::kJet4) {
      c.ext_flags = d.U8(f.col_flags + 1);
      if (c.type == col_type::kNumeric) {
        c.precision = d.U8(f.col_precision);
        c.scale = d.U8(f.col_scale);
      }
    }
    t.columns.push_back(c);
  }
  for (Column& c : t.columns) c.name = ReadName(v, pos, f, pager.header().code_page);

  for (uint32_t i = 0; i < num_real_idx; ++i) {
    ByteView d = v.Sub(pos, f.real_idx_size);
    RealIndex ri;
    ri.definition_offset = static_cast<uint32_t>(pos);
    pos += f.real_idx_size;
    for (uint32_t s = 0; s < tdef::kIndexColumnSlots; ++s) {
      const uint32_t slot = f.real_idx_cols + tdef::kIndexColumnSlotSize * s;
      const uint16_t col = d.U16(slot);
      if (col == tdef::kNoColumn) continue;
      ri.columns.push_back(
          {col, d.U8(slot + tdef::kIndexColumnOrder) == tdef::kIndexColumnAscending});
    }
    ri.usage_map = d.U32(f.real_idx_usage_map);
    ri.root_page = d.U32(f.real_idx_root);
    ri.flags = d.U8(f.real_idx_flags);
    t.real_indexes.push_back(std::move(ri));
  }
  for (uint32_t i = 0; i < num_idx; ++i) {
    ByteView d = v.Sub(pos, f.logical_idx_size);
    pos += f.logical_idx_size;
    LogicalIndex li;
    li.number = d.U32(f.logical_idx_num);
    li.real_index = d.U32(f.logical_idx_real_num);
    li.type = d.U8(f.logical_idx_type);
    t.indexes.push_back(std::move(li));
  }
  for (LogicalIndex& li : t.indexes) li.name = ReadName(v, pos, f, pager.header().code_page);
  // The long-value columns' maps, up to kNoColumn. Only the usage-map check
  // and the choice of free pages read them, so an entry cut short by the
  // end of the definition ends the list rather than the table.
  const size_t end = std::min<size_t>(buf.size(), v.U32(tdef::kLength));
  while (pos + tdef::kLongValueMapsEntry <= end && v.U16(pos) != tdef::kNoColumn) {
    t.long_value_maps.push_back({v.U16(pos), v.U32(pos + 2), v.U32(pos + 6)});
    pos += tdef::kLongValueMapsEntry;
  }

  std::stable_sort(t.columns.begin(), t.columns.end(),
                   [](const Column& a, const Column& b) { return a.number < b.number; });
  return t;
}

void WriteIndexRoot(PageEdits& edits, const TableDef& table, const RealIndex& index, uint32_t root) {
  const FormatConstants& f = edits.format();
  uint32_t at = index.definition_offset + f.real_idx_root;
  uint32_t page = table.tdef_page;
  uint32_t base = 0;  // buffer offset of the page's first byte of definition data
  uint32_t from = 0;  // where that data starts in the page
  for (int i = 0; i < 4; ++i, ++at) {
    for (int hops = 0; at >= base + f.page_size - from; ++hops) {
      const uint32_t next = edits.Get(page).view().U32(tdef::kNextPage);
      if (next == 0 || hops > 64) {
        edits.pager().Corrupt("the definition of table '" + table.name + "' ends early");
      }
      base += f.page_size - from;
      from = tdef::kContinuationData;
      page = next;
    }
    edits.Edit(page).bytes[from + at - base] = static_cast<uint8_t>(root >> (8 * i));
  }
}

}  // namespace layoutfile
