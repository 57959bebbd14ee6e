#include "tools/mklayout/index_writer.h"

#include <algorithm>

#include "layoutfile/index/text_key.h"
#include "layoutfile/table/table_def.h"

namespace mklayout {

namespace lf = layoutfile;

namespace {

// One entry as a node or leaf page stores it: key bytes and data pointer,
// then on node pages the child page.
using Flat = Bytes;

// A page of the level below, with the last leaf entry under it: what a node
// entry for it copies.
struct Child {
  uint32_t page;
  Bytes last;
};

Flat NodeEntry(const Child& c) {
  Bytes b = c.last;
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(c.page >> s));
  return b;
}

size_t CommonPrefix(const Flat& a, const Flat& b) {
  size_t limit = std::min(a.size(), b.size());
  if (limit > 0) --limit;  // every entry keeps at least one byte of its own
  limit = std::min<size_t>(limit, 255);
  size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Bytes that entries [first, last] take on a page sharing `prefix`.
class Packing {
 public:
  void Start(const Flat& e) {
    first_ = &e;
    full_ = e.size();
    rest_ = 0;
    count_ = 1;
    min_len_ = e.size();
  }
  // The size the page would have with `e` added as its last entry.
  size_t With(const Flat& e) const {
    size_t prefix = CommonPrefix(*first_, e);
    prefix = std::min(prefix, std::min(min_len_, e.size()) - 1);
    return full_ + rest_ + e.size() - prefix * count_;
  }
  void Add(const Flat& e) {
    rest_ += e.size();
    min_len_ = std::min(min_len_, e.size());
    ++count_;
  }

 private:
  const Flat* first_ = nullptr;
  size_t full_ = 0;
  size_t rest_ = 0;  // sum of the later entries' full sizes
  size_t count_ = 0; // later entries plus one (their prefix is taken from each)
  size_t min_len_ = 0;
};

// Splits `entries` into pages the way the engine fills an index that grows
// at its end: each page takes entries while they fit with the prefix the
// page's first and last entries share. The last page of a level shares no
// prefix (the engine has not closed it yet), so it is split again when it
// would overflow without one.
std::vector<std::pair<size_t, size_t>> Pack(const std::vector<Flat>& entries, size_t room,
                                            size_t max_entries) {
  std::vector<std::pair<size_t, size_t>> pages;  // [begin, end)
  size_t i = 0;
  while (i < entries.size()) {
    Packing p;
    p.Start(entries[i]);
    size_t j = i + 1;
    while (j < entries.size() && (max_entries == 0 || j - i < max_entries) &&
           p.With(entries[j]) <= room) {
      p.Add(entries[j]);
      ++j;
    }
    pages.emplace_back(i, j);
    i = j;
  }
  if (pages.empty()) pages.emplace_back(0, 0);
  auto plain = [&](size_t b, size_t e) {
    size_t n = 0;
    for (size_t k = b; k < e; ++k) n += entries[k].size();
    return n;
  };
  // The last page would overflow without a prefix: it keeps its prefix and
  // its last entry starts a page of its own, as the engine's trees show.
  auto& last = pages.back();
  if (last.second - last.first > 1 && plain(last.first, last.second) > room) {
    size_t end = last.second--;
    pages.emplace_back(end - 1, end);
  }
  return pages;
}

void WritePage(PageFile& file, uint32_t page, uint32_t owner, bool node,
               std::span<const Flat> entries, uint32_t prev, uint32_t next, uint32_t tail,
               bool last_of_level) {
  const auto& f = file.format();
  std::span<uint8_t> p = file.Page(page);
  Put8(p, 0, node ? lf::page_type::kIndexNode : lf::page_type::kIndexLeaf);
  Put8(p, 1, 0x01);
  Put32(p, lf::page_header::kOwner, owner);
  Put32(p, f.idx_prev_page, prev);
  Put32(p, f.idx_next_page, next);
  Put32(p, f.idx_tail_page, tail);
  Put8(p, f.idx_prefix_len + f.idx_prefix_len_size, node ? 1 : 0);

  size_t prefix = 0;
  if (!last_of_level && entries.size() > 1) {
    prefix = CommonPrefix(entries.front(), entries.back());
    for (const Flat& e : entries) prefix = std::min(prefix, e.size() - 1);
  }
  if (f.idx_prefix_len_size == 1) {
    Put8(p, f.idx_prefix_len, static_cast<uint8_t>(prefix));
  } else {
    Put16(p, f.idx_prefix_len, static_cast<uint16_t>(prefix));
  }
  size_t pos = 0;  // relative to the entries start
  for (size_t i = 0; i < entries.size(); ++i) {
    std::span<const uint8_t> bytes(entries[i]);
    if (i > 0) bytes = bytes.subspan(prefix);
    PutBytes(p, f.idx_entries_start + pos, bytes);
    pos += bytes.size();
    // The bit of the first byte after each entry.
    Put8(p, f.idx_bitmap + pos / 8,
         static_cast<uint8_t>(p[f.idx_bitmap + pos / 8] | (1u << (pos % 8))));
  }
  Put16(p, lf::page_header::kFreeSpace,
        static_cast<uint16_t>(f.page_size - f.idx_entries_start - pos));
}

size_t Room(const lf::FormatConstants& f, const TreeShape& shape) {
  const size_t capacity = f.page_size - f.idx_entries_start;
  size_t room = static_cast<size_t>(static_cast<double>(capacity) * shape.fill);
  return std::clamp<size_t>(room, 1, capacity);
}

std::vector<uint32_t> AllocatePages(PageFile& file, size_t n, std::vector<uint32_t>& all) {
  std::vector<uint32_t> pages;
  for (size_t g = 0; g < n; ++g) {
    pages.push_back(file.Allocate());
    all.push_back(pages.back());
  }
  return pages;
}

std::vector<Child> WriteLeaves(PageFile& file, uint32_t owner, const std::vector<Flat>& entries,
                               const TreeShape& shape, std::vector<uint32_t>& all) {
  auto groups = Pack(entries, Room(file.format(), shape), shape.page_entries);
  std::vector<uint32_t> pages = AllocatePages(file, groups.size(), all);
  std::vector<Child> out;
  for (size_t g = 0; g < groups.size(); ++g) {
    auto [b, e] = groups[g];
    bool last = g + 1 == groups.size();
    WritePage(file, pages[g], owner, false, std::span(entries).subspan(b, e - b),
              g > 0 ? pages[g - 1] : 0, last ? 0 : pages[g + 1], 0, last);
    out.push_back({pages[g], e > b ? entries[e - 1] : Bytes{}});
  }
  return out;
}

// A node page holds one entry per child except its last, which only its
// tail pointer reaches, as in every node page the engine writes.
std::vector<Child> WriteNodes(PageFile& file, uint32_t owner, const std::vector<Child>& children,
                              const TreeShape& shape, std::vector<uint32_t>& all) {
  std::vector<Flat> entries;
  for (const Child& c : children) entries.push_back(NodeEntry(c));
  const size_t room = Room(file.format(), shape);
  // Pack the entries of all children but the last; after each page's entries
  // comes the child that becomes that page's tail.
  std::vector<std::pair<size_t, size_t>> groups;  // children [begin, end), last one the tail
  size_t i = 0;
  while (i < children.size()) {
    std::vector<Flat> rest(entries.begin() + static_cast<long>(i), entries.end() - 1);
    size_t n = rest.empty() ? 0 : Pack(rest, room, shape.page_entries).front().second;
    groups.emplace_back(i, i + n + 1);
    i += n + 1;
  }
  // A last page with a tail and no entry would be no real node: it takes a
  // child from the page before, or joins it.
  if (groups.size() > 1 && groups.back().second - groups.back().first == 1) {
    auto& before = groups[groups.size() - 2];
    if (before.second - before.first >= 3) {
      --before.second;
      --groups.back().first;
    } else {
      before.second = groups.back().second;
      groups.pop_back();
    }
  }
  std::vector<uint32_t> pages = AllocatePages(file, groups.size(), all);
  std::vector<Child> out;
  for (size_t g = 0; g < groups.size(); ++g) {
    auto [b, e] = groups[g];
    bool last = g + 1 == groups.size();
    WritePage(file, pages[g], owner, true, std::span(entries).subspan(b, e - 1 - b),
              g > 0 ? pages[g - 1] : 0, last ? 0 : pages[g + 1], children[e - 1].page, last);
    out.push_back({pages[g], children[e - 1].last});
  }
  return out;
}

// The column as the engine reads it back: text sorted in the General order,
// which is what the table definition says (tdef_writer).
lf::Column EngineColumn(const ColumnLayout& c) {
  lf::Column out;
  out.name = c.spec.name;
  out.type = lf::col_type::kText;
  out.number = c.number;
  out.sort_order = lf::header::kGeneralSortOrder;
  return out;
}

}  // namespace

Bytes EncodeKey(const std::vector<IndexKeyColumn>& key, const Row& row, lf::JetVersion version) {
  Bytes out;
  for (const IndexKeyColumn& k : key) {
    const lf::Value& v = row[k.column->number];
    if (v.IsNull()) {
      out.push_back(k.ascending ? lf::index_entry::kAscendingNull
                                : lf::index_entry::kDescendingNull);
      continue;
    }
    out.push_back(k.ascending ? lf::index_entry::kAscending : lf::index_entry::kDescending);
    if (k.column->spec.type == ColumnType::kText) {
      // The engine's own key bytes, so that the checker and the writer of
      // repairs agree with the file.
      lf::AppendTextKey(version, EngineColumn(*k.column), v.s, k.ascending,
                        "column \"" + k.column->spec.name + "\"", out);
      continue;
    }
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
                        bool unique, const TreeShape& shape, const std::string& where) {
  const lf::JetVersion version = file.format().version;
  for (const IndexKeyColumn& k : key) {
    ColumnType t = k.column->spec.type;
    if (t != ColumnType::kByte && t != ColumnType::kInteger && t != ColumnType::kLong &&
        t != ColumnType::kText) {
      throw Error(where + ": column \"" + k.column->spec.name + "\" is " + TypeName(t) +
                  "; index keys can only be Byte, Integer, Long or Text");
    }
    if (t != ColumnType::kText) continue;
    for (size_t r = 0; r < rows.size(); ++r) {
      const lf::Value& v = rows[r][k.column->number];
      if (v.IsNull()) continue;
      if (auto why = lf::TextKeyProblem(version, EngineColumn(*k.column), v.s)) {
        throw Error(where + ": row " + std::to_string(r) + ": the text of column \"" +
                    k.column->spec.name + "\" " + *why);
      }
    }
  }
  std::vector<Flat> entries;
  entries.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    Bytes e = EncodeKey(key, rows[r], version);
    uint32_t page = lf::PageOf(pg_rows[r]);
    e.push_back(static_cast<uint8_t>(page >> 16));
    e.push_back(static_cast<uint8_t>(page >> 8));
    e.push_back(static_cast<uint8_t>(page));
    e.push_back(static_cast<uint8_t>(lf::RowOf(pg_rows[r])));
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end());
  if (unique) {
    for (size_t i = 1; i < entries.size(); ++i) {
      const Bytes& a = entries[i - 1];
      const Bytes& b = entries[i];
      if (std::equal(a.begin(), a.end() - 4, b.begin(), b.end() - 4)) {
        throw Error(where + ": unique index has two rows with the same key");
      }
    }
  }

  WrittenIndex out;
  std::vector<Child> level = WriteLeaves(file, tdef_page, entries, shape, out.pages);
  while (level.size() > 1) level = WriteNodes(file, tdef_page, level, shape, out.pages);
  out.root = level.front().page;
  std::sort(out.pages.begin(), out.pages.end());
  return out;
}

}  // namespace mklayout
