#include "tools/mklayout/index_writer.h"

#include <algorithm>

namespace mklayout {

namespace lf = layoutfile;

namespace {

struct Entry {
  Bytes key_and_row;   // key bytes, then the 3+1-byte data pointer
  uint32_t child = 0;  // node entries only
};

// A page's worth of entries and the last one (without child pointer), which
// the level above copies.
struct Built {
  uint32_t page;
  Bytes last;
};

size_t EntrySize(const Entry& e, bool node) { return e.key_and_row.size() + (node ? 4 : 0); }

Bytes Flatten(const Entry& e, bool node) {
  Bytes b = e.key_and_row;
  if (node) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(e.child >> s));
  }
  return b;
}

void WritePage(PageFile& file, uint32_t page, uint32_t owner, bool node,
               const std::vector<Entry>& entries, uint32_t prev, uint32_t next) {
  const auto& f = file.format();
  std::span<uint8_t> p = file.Page(page);
  Put8(p, 0, node ? lf::page_type::kIndexNode : lf::page_type::kIndexLeaf);
  Put8(p, 1, 0x01);
  Put32(p, 4, owner);
  Put32(p, f.idx_prev_page, prev);
  Put32(p, f.idx_next_page, next);
  Put32(p, f.idx_tail_page, 0);
  Put8(p, f.idx_prefix_len + f.idx_prefix_len_size, node ? 1 : 0);

  std::vector<Bytes> flat;
  for (const Entry& e : entries) flat.push_back(Flatten(e, node));
  size_t prefix = 0;
  if (flat.size() > 1) {
    const Bytes& a = flat.front();
    const Bytes& b = flat.back();
    size_t limit = std::min({a.size(), b.size()}) - 1;
    for (const Bytes& e : flat) limit = std::min(limit, e.size() - 1);
    limit = std::min<size_t>(limit, 255);
    while (prefix < limit && a[prefix] == b[prefix]) ++prefix;
  }
  if (f.idx_prefix_len_size == 1) {
    Put8(p, f.idx_prefix_len, static_cast<uint8_t>(prefix));
  } else {
    Put16(p, f.idx_prefix_len, static_cast<uint16_t>(prefix));
  }
  size_t pos = 0;  // relative to the entries start
  for (size_t i = 0; i < flat.size(); ++i) {
    std::span<const uint8_t> bytes(flat[i]);
    if (i > 0) bytes = bytes.subspan(prefix);
    PutBytes(p, f.idx_entries_start + pos, bytes);
    pos += bytes.size();
    // The bit of the first byte after each entry.
    Put8(p, f.idx_bitmap + pos / 8,
         static_cast<uint8_t>(p[f.idx_bitmap + pos / 8] | (1u << (pos % 8))));
  }
  Put16(p, 2, static_cast<uint16_t>(f.page_size - f.idx_entries_start - pos));
}

// Writes one level; returns its pages with their last entries.
std::vector<Built> WriteLevel(PageFile& file, uint32_t owner, bool node,
                              const std::vector<Entry>& entries, std::vector<uint32_t>& all_pages) {
  const auto& f = file.format();
  const size_t capacity = f.page_size - f.idx_entries_start;
  std::vector<std::vector<Entry>> groups(1);
  size_t used = 0;
  for (const Entry& e : entries) {
    size_t n = EntrySize(e, node);
    if (used + n > capacity && !groups.back().empty()) {
      groups.emplace_back();
      used = 0;
    }
    groups.back().push_back(e);
    used += n;
  }
  std::vector<uint32_t> pages;
  for (size_t g = 0; g < groups.size(); ++g) pages.push_back(file.Allocate());
  std::vector<Built> built;
  for (size_t g = 0; g < groups.size(); ++g) {
    WritePage(file, pages[g], owner, node, groups[g], g > 0 ? pages[g - 1] : 0,
              g + 1 < pages.size() ? pages[g + 1] : 0);
    all_pages.push_back(pages[g]);
    built.push_back({pages[g], groups[g].empty() ? Bytes{} : groups[g].back().key_and_row});
  }
  return built;
}

}  // namespace

Bytes EncodeKey(const std::vector<IndexKeyColumn>& key, const Row& row) {
  Bytes out;
  for (const IndexKeyColumn& k : key) {
    const lf::Value& v = row[k.column->number];
    if (v.IsNull()) {
      out.push_back(k.ascending ? lf::index_entry::kAscendingNull
                                : lf::index_entry::kDescendingNull);
      continue;
    }
    out.push_back(k.ascending ? lf::index_entry::kAscending : lf::index_entry::kDescending);
    Bytes value;
    switch (k.column->spec.type) {
      case ColumnType::kByte:
        value.push_back(static_cast<uint8_t>(v.i));
        break;
      case ColumnType::kInteger:
      case ColumnType::kLong: {
        int width = k.column->spec.type == ColumnType::kInteger ? 2 : 4;
        uint32_t bits = static_cast<uint32_t>(v.i);
        for (int b = width - 1; b >= 0; --b) value.push_back(static_cast<uint8_t>(bits >> (8 * b)));
        value[0] ^= 0x80;  // sign bit flipped so that bytes sort like numbers
        break;
      }
      default:
        throw Error("internal: key type");
    }
    if (!k.ascending) {
      for (uint8_t& b : value) b = static_cast<uint8_t>(~b);
    }
    AppendBytes(out, value);
  }
  return out;
}

WrittenIndex WriteIndex(PageFile& file, uint32_t tdef_page, const std::vector<IndexKeyColumn>& key,
                        const std::vector<Row>& rows, const std::vector<uint32_t>& pg_rows,
                        bool unique, const std::string& where) {
  for (const IndexKeyColumn& k : key) {
    ColumnType t = k.column->spec.type;
    if (t != ColumnType::kByte && t != ColumnType::kInteger && t != ColumnType::kLong) {
      throw Error(where + ": column \"" + k.column->spec.name + "\" is " + TypeName(t) +
                  "; index keys can only be Byte, Integer or Long");
    }
  }
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    Entry e;
    e.key_and_row = EncodeKey(key, rows[r]);
    uint32_t page = lf::PageOf(pg_rows[r]);
    e.key_and_row.push_back(static_cast<uint8_t>(page >> 16));
    e.key_and_row.push_back(static_cast<uint8_t>(page >> 8));
    e.key_and_row.push_back(static_cast<uint8_t>(page));
    e.key_and_row.push_back(static_cast<uint8_t>(lf::RowOf(pg_rows[r])));
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key_and_row < b.key_and_row; });
  if (unique) {
    for (size_t i = 1; i < entries.size(); ++i) {
      const Bytes& a = entries[i - 1].key_and_row;
      const Bytes& b = entries[i].key_and_row;
      if (std::equal(a.begin(), a.end() - 4, b.begin(), b.end() - 4)) {
        throw Error(where + ": unique index has two rows with the same key");
      }
    }
  }

  WrittenIndex out;
  std::vector<Built> level = WriteLevel(file, tdef_page, false, entries, out.pages);
  while (level.size() > 1) {
    std::vector<Entry> up;
    for (const Built& b : level) up.push_back({b.last, b.page});
    level = WriteLevel(file, tdef_page, true, up, out.pages);
  }
  out.root = level.front().page;
  std::sort(out.pages.begin(), out.pages.end());
  return out;
}

}  // namespace mklayout
