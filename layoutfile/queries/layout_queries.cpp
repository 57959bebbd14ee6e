#include "layoutfile/queries/layout_queries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "layoutfile/util/casefold.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/queries/schema.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {
namespace {

const Column& FieldOf(const TableDef& t, std::string_view name, const Database& db) {
  if (const Column* c = t.FindColumn(name)) return *c;
  throw Error(ErrorCode::kFieldNotFound, "Item not found in this collection: table '" + t.name +
                                             "' of '" + db.name() + "' has no field '" +
                                             std::string(name) + "'.");
}

// Whether a key read now is the key the row had when the file was read
// (NaN: null or no number).
bool SameKey(const Value& now, double then) {
  const std::optional<double> key = now.AsNumber();
  const bool has_now = key.has_value() && !std::isnan(*key);
  if (has_now != !std::isnan(then)) return false;
  return !has_now || *key == then;
}

constexpr double kNoKey = std::numeric_limits<double>::quiet_NaN();

// A column's number straight from the row bytes for the plain numeric
// types; the general decoder for the rest. NaN for null or no number.
double NumberAt(const Pager& pager, const Column& c, const Page& page, const ColumnSlice& s) {
  if (!s.present && c.type != col_type::kBoolean) return kNoKey;
  ByteView v = page.view();
  switch (c.type) {
    case col_type::kByte:
      if (s.length >= 1) return v.U8(s.offset);
      break;
    case col_type::kInteger:
      if (s.length >= 2) return v.I16(s.offset);
      break;
    case col_type::kLong:
      if (s.length >= 4) return v.I32(s.offset);
      break;
    default:
      break;
  }
  const std::optional<double> n = DecodeValue(pager, c, page, s).AsNumber();
  return n ? *n : kNoKey;
}

// Tells from a row's null mask alone whether it holds a plain number in each
// coordinate a drawing reads. Rows of a table whose coordinates are of
// another type, or missing, are never told drawable: their drawing decodes
// them and says what is wrong.
class CoordinateCheck {
 public:
  CoordinateCheck(const TableDef& t, bool buttons) {
    using Names = std::span<const std::string_view>;
    for (std::string_view name : buttons ? Names(schema::kButtonCoordinates)
                                         : Names(schema::kLineCoordinates)) {
      const Column* c = t.FindColumn(name);
      if (!c || !PlainNumber(c->type) || !c->fixed()) return;
      AddMaskBit(c->number);
      columns_ = std::max<uint32_t>(columns_, c->number + 1u);
      fixed_end_ = std::max<uint32_t>(fixed_end_, c->fixed_offset + FixedSize(*c));
    }
    usable_ = true;
  }

  bool Drawable(const CrackedRow& r) const {
    // A row written before a column was added does not store it.
    if (!usable_ || r.column_count < columns_ || r.count_size + fixed_end_ > r.fixed_end) {
      return false;
    }
    for (const auto& [at, bits] : mask_) {
      if ((r.row[r.mask_at + at] & bits) != bits) return false;  // a null
    }
    return true;
  }

 private:
  static bool PlainNumber(uint8_t type) {
    return type == col_type::kByte || type == col_type::kInteger || type == col_type::kLong ||
           type == col_type::kCurrency || type == col_type::kSingle ||
           type == col_type::kDouble || type == col_type::kDateTime;
  }
  // The coordinates' bits of the null mask, by byte: mostly a single byte.
  void AddMaskBit(uint16_t number) {
    const uint8_t bit = static_cast<uint8_t>(1u << (number % 8));
    for (auto& [at, bits] : mask_) {
      if (at == number / 8u) {
        bits |= bit;
        return;
      }
    }
    mask_.emplace_back(static_cast<uint16_t>(number / 8u), bit);
  }
  std::vector<std::pair<uint16_t, uint8_t>> mask_;
  uint32_t columns_ = 0;    // the row must hold this many columns
  uint32_t fixed_end_ = 0;  // and this much of the fixed area
  bool usable_ = false;
};

// Hashes raw column bytes, found by string_view without making a string.
struct RawHash {
  using is_transparent = void;
  size_t operator()(std::string_view raw) const { return std::hash<std::string_view>()(raw); }
};

// raw == last, inline: the rows of a page mostly repeat the last row's name.
bool SameBytes(std::string_view raw, std::string_view last) {
  const size_t n = raw.size();
  if (n != last.size()) return false;
  const auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  if (n < 8) return raw == last;
  // Eight bytes at a time, the last eight overlapping the ones before.
  for (size_t k = 0; k + 8 < n; k += 8) {
    if (word(raw.data() + k) != word(last.data() + k)) return false;
  }
  return word(raw.data() + n - 8) == word(last.data() + n - 8);
}

// Sorts a page's keys, which are mostly small whole numbers: those are
// counted into place, the others sorted and merged in. (std::sort of a
// page's few dozen keys cost more than the rest of its duplicate check.)
void SortKeys(std::vector<double>& keys) {
  if (keys.size() <= 16) {
    // Few keys (most pages' invalid ones): in place, in the order the
    // counting below gives them, which puts a -0 after the 0s.
    const auto before = [](double a, double b) {
      return a < b || (a == b && !std::signbit(a) && std::signbit(b));
    };
    for (size_t i = 1; i < keys.size(); ++i) {
      const double k = keys[i];
      size_t j = i;
      for (; j > 0 && before(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
      keys[j] = k;
    }
    return;
  }
  constexpr int kSmall = 64;
  uint32_t count[kSmall] = {};
  size_t others = 0;  // moved to the front, in place
  for (const double k : keys) {
    if (k >= 0 && k < kSmall && !std::signbit(k) && k == std::floor(k)) {
      ++count[static_cast<int>(k)];
    } else {
      keys[others++] = k;
    }
  }
  std::vector<double> rest(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(others));
  std::sort(rest.begin(), rest.end());
  size_t at = 0;
  size_t r = 0;
  for (int v = 0; v < kSmall; ++v) {
    while (r < rest.size() && rest[r] < v) keys[at++] = rest[r++];
    for (uint32_t c = count[v]; c > 0; --c) keys[at++] = v;
  }
  while (r < rest.size()) keys[at++] = rest[r++];
}

bool IsReservedPage(const std::string& folded) {
  return folded.starts_with(schema::kMainPagePrefix) || folded == schema::kControlPage;
}

}  // namespace

LayoutQueries::LayoutQueries(const Database& db) : db_(db) {}

LayoutQueries::TableCache& LayoutQueries::Load(std::string_view table_name, TableCache& c,
                                               bool buttons) {
  if (c.table) return c;
  const TableDef& t = db_.Table(table_name);
  const Pager& pager = db_.pager();
  const Column& page_col = FieldOf(t, schema::kPageName, db_);
  const Column* key_col = buttons ? &FieldOf(t, schema::kKeyData, db_) : nullptr;
  const Column* name_col = buttons ? &FieldOf(t, schema::kButtonName, db_) : nullptr;
  const ColumnRef page_ref(page_col);
  const ColumnRef key_ref(buttons ? *key_col : page_col);
  const ColumnRef name_ref(buttons ? *name_col : page_col);
  const CoordinateCheck coordinates(t, buttons);
  auto names = std::make_shared<std::vector<std::string>>();
  for (const Column& col : t.columns) names->push_back(col.name);
  c.fields = names;
  // The stored row count is only a hint (and may be hostile); no row is
  // shorter than a few bytes, which bounds it by the file's size.
  const uint64_t bound = static_cast<uint64_t>(pager.page_count()) * pager.format().page_size / 8;
  c.rows.reserve(static_cast<size_t>(std::min<uint64_t>(t.num_rows, bound)));

  // Only the columns the queries use are decoded, straight from the page
  // bytes. A page name is decoded and folded once per distinct stored
  // spelling: equal bytes are an equal name. The group of each row is noted
  // during the scan; the groups are laid out once at the end.
  std::unordered_map<std::string, uint32_t, RawHash, std::equal_to<>> by_raw;  // -> group
  std::vector<PageRows*> groups;  // by group; nullptr: the name is no text
  std::vector<uint32_t, BulkAllocator<uint32_t>> group_of;  // by row; kNoGroup: none
  group_of.reserve(c.rows.capacity());
  constexpr uint32_t kNoGroup = 0xFFFFFFFF;
  std::string_view last_raw;  // a key of by_raw
  uint32_t last_group = kNoGroup;
  ScanRows(pager, t, [&](const ScannedRow& row) {
    const Page& page = *row.page;
    const uint32_t k = static_cast<uint32_t>(c.rows.size());
    RowInfo& info = c.rows.emplace_back();
    info.page = row.id.page;
    info.row = row.id.row;
    if (row.id.data_page != row.id.page || row.id.data_row != row.id.row) {
      c.relocated.emplace(k, std::make_pair(row.id.data_page, row.id.data_row));
    }
    info.key = kNoKey;
    info.drawable = coordinates.Drawable(row.cracked);
    if (buttons) {
      const ColumnSlice key = row.cracked.Slice(key_ref);
      info.key = NumberAt(pager, *key_col, page, key);
      info.null_key = !key.present && key_col->type != col_type::kBoolean;
      const ColumnSlice name = row.cracked.Slice(name_ref);
      info.has_name = name_col->type == col_type::kBoolean || name.present;
      // Only a button with an invalid key needs its name looked at.
      const bool slot_key = info.key >= schema::kFirstKeySlot && info.key <= schema::kLastKeySlot;
      info.preview = info.has_name && info.has_key() && !slot_key &&
                     FoldCase(DecodeValue(pager, *name_col, page, name).AsText()) ==
                         schema::kPreviewButton;
    }
    uint32_t group = kNoGroup;
    const ColumnSlice slice = row.cracked.Slice(page_ref);
    if (slice.present) {  // a null (or Yes/No) page name is no page
      const std::span<const uint8_t> bytes = page.view().Span(slice.offset, slice.length);
      const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (last_group == kNoGroup || !SameBytes(raw, last_raw)) {
        auto it = by_raw.find(raw);
        if (it == by_raw.end()) {
          Value name = DecodeValue(pager, page_col, page, slice);
          PageRows* rows = nullptr;
          if (name.kind == Value::Kind::kText) {
            std::string folded = FoldCase(name.s);
            auto [at, fresh] = c.by_page.try_emplace(folded);
            if (fresh) {
              c.page_order.push_back(std::move(folded));
              at->second.name = std::move(name);
            }
            rows = &at->second;
          }
          it = by_raw.emplace(std::string(raw), static_cast<uint32_t>(groups.size())).first;
          groups.push_back(rows);
        }
        last_raw = it->first;
        last_group = it->second;
      }
      if (groups[last_group]) {
        group = last_group;
        ++groups[group]->count;
      }
    }
    group_of.push_back(group);
  });
  // Each page's rows in one stretch of by_row, in scan order.
  uint32_t at = 0;
  for (auto& [folded, rows] : c.by_page) {
    rows.first = at;
    at += rows.count;
    rows.count = 0;
  }
  c.by_row.resize(at);
  for (uint32_t k = 0; k < group_of.size(); ++k) {
    if (group_of[k] == kNoGroup) continue;
    PageRows& p = *groups[group_of[k]];
    c.by_row[p.first + p.count++] = k;
  }
  c.key_col = key_col;
  c.table = &t;
  return c;
}

RowId LayoutQueries::TableCache::IdOf(uint32_t k) const {
  RowId id{rows[k].page, rows[k].row, rows[k].page, rows[k].row};
  if (!relocated.empty()) {
    auto it = relocated.find(k);
    if (it != relocated.end()) {
      id.data_page = it->second.first;
      id.data_row = it->second.second;
    }
  }
  return id;
}

const TableDef& LayoutQueries::ButtonTable() {
  return *Load(schema::kButtonTable, buttons_, true).table;
}

LayoutQueries::RowList LayoutQueries::RowsOf(TableCache& c, std::string_view page) {
  if (c.has_last && c.last_page == page) return c.last_rows;
  auto it = c.by_page.find(FoldCase(page));
  const RowList rows =
      it == c.by_page.end() ? RowList() : RowList(c.by_row).subspan(it->second.first, it->second.count);
  c.last_page.assign(page);
  c.last_rows = rows;
  c.has_last = true;
  return rows;
}

const LayoutQueries::TableCache::Projection& LayoutQueries::ProjectionOf(TableCache& c,
                                                                        FieldList fields) const {
  std::string key;
  for (std::string_view f : fields) key.append(f).push_back('\n');
  auto it = c.projections.find(key);
  if (it != c.projections.end()) return it->second;
  const TableDef& t = *c.table;
  TableCache::Projection p;
  if (fields.empty()) {
    p.fields = c.fields;
    for (const Column& col : t.columns) p.columns.push_back(&col);
  } else {
    auto names = std::make_shared<std::vector<std::string>>();
    for (std::string_view f : fields) {
      const Column& col = FieldOf(t, f, db_);
      names->push_back(col.name);
      p.columns.push_back(&col);
    }
    p.fields = std::move(names);
  }
  for (const Column* col : p.columns) p.refs.emplace_back(*col);
  p.key_at = static_cast<size_t>(std::find(p.columns.begin(), p.columns.end(), c.key_col) -
                                 p.columns.begin());
  return c.projections.emplace(std::move(key), std::move(p)).first->second;
}

Recordset LayoutQueries::Make(TableCache& c, const RowList& rows, FieldList fields) const {
  const TableDef& t = *c.table;
  const TableCache::Projection& p = ProjectionOf(c, fields);
  const Column* key_col = c.key_col;
  const std::optional<ColumnRef> key_ref =
      key_col && p.key_at == p.columns.size() ? std::optional<ColumnRef>(ColumnRef(*key_col))
                                              : std::nullopt;
  std::vector<Record> out;
  out.reserve(rows.size());
  std::vector<RowId> ids;
  ids.reserve(rows.size());
  for (uint32_t k : rows) ids.push_back(c.IdOf(k));
  const Pager& pager = db_.pager();
  size_t n = 0;  // position in `rows` of the row being read
  db_.ReadScannedRows(t, ids, [&](const ScannedRow& row) {
    const size_t k = rows[n++];
    Record r;
    r.id = row.id;
    r.values.reserve(p.columns.size());
    for (size_t i = 0; i < p.columns.size(); ++i) {
      r.values.push_back(DecodeValue(pager, *p.columns[i], *row.page, row.cracked.Slice(p.refs[i])));
    }
    // The rows were chosen by the keys read when the file was opened; if
    // another program changed one since, what the user saw is stale.
    if (key_col) {
      const Value key = key_ref ? DecodeValue(pager, *key_col, *row.page, row.cracked.Slice(*key_ref))
                                : r.values[p.key_at];
      if (!SameKey(key, c.rows[k].key)) {
        throw Error(ErrorCode::kDataChanged,
                    "A key of table '" + t.name + "' in '" + db_.name() +
                        "' was changed by another program since the file was read. Inspect "
                        "the file again.");
      }
    }
    out.push_back(std::move(r));
  });
  return Recordset(t.name + " in '" + db_.name() + "'", p.fields, std::move(out));
}

void LayoutQueries::SortByKey(std::vector<uint32_t>& rows) const {
  std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
    return buttons_.rows[a].key < buttons_.rows[b].key;
  });
}

Recordset LayoutQueries::PageList() {
  ButtonTable();
  std::vector<std::string> pages;
  for (const std::string& folded : buttons_.page_order) {
    if (!IsReservedPage(folded)) pages.push_back(folded);
  }
  std::sort(pages.begin(), pages.end());
  auto fields = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{FieldOf(*buttons_.table, schema::kPageName, db_).name});
  std::vector<Record> out;
  for (const std::string& folded : pages) {
    const PageRows& p = buttons_.by_page[folded];
    out.push_back({buttons_.IdOf(buttons_.by_row[p.first]), {p.name}});
  }
  return Recordset("the page list of '" + db_.name() + "'", fields, std::move(out));
}

bool LayoutQueries::Invalid(const RowInfo& r) {
  if (!r.has_key() || !r.has_name || r.preview) return false;
  return r.key < schema::kFirstKeySlot || r.key > schema::kLastKeySlot;
}

Recordset LayoutQueries::InvalidButtons(std::string_view page) {
  ButtonTable();
  std::vector<uint32_t> rows;
  for (uint32_t k : RowsOf(buttons_, page)) {
    if (Invalid(buttons_.rows[k])) rows.push_back(k);
  }
  SortByKey(rows);
  return Make(buttons_, rows, {});
}

std::vector<Value> LayoutQueries::InvalidKeys(std::string_view page) {
  ButtonTable();
  const Column& key_col = *buttons_.key_col;
  std::vector<Value> out;
  if (!col_type::IsWholeNumber(key_col.type)) {
    Recordset rs = InvalidButtons(page);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out.push_back(rs.Field(key_col.name));
    return out;
  }
  std::vector<double> keys;
  for (uint32_t k : RowsOf(buttons_, page)) {
    if (Invalid(buttons_.rows[k])) keys.push_back(buttons_.rows[k].key);
  }
  SortKeys(keys);
  out.reserve(keys.size());
  for (const double key : keys) out.push_back(Value::Int(static_cast<int64_t>(key)));
  return out;
}

Recordset LayoutQueries::DuplicateKeys(std::string_view page) {
  ButtonTable();
  std::vector<double> keys;
  const RowList rows = RowsOf(buttons_, page);
  keys.reserve(rows.size());
  for (uint32_t k : rows) {
    if (buttons_.rows[k].has_key()) keys.push_back(buttons_.rows[k].key);
  }
  SortKeys(keys);
  const Column& key_col = *buttons_.key_col;
  const bool whole = col_type::IsWholeNumber(key_col.type);
  if (!duplicate_fields_) {
    duplicate_fields_ = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{key_col.name, std::string(schema::kKeyCount)});
  }
  std::vector<Record> out;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i > 1) {
      Value key;
      if (whole) {
        key = Value::Int(static_cast<int64_t>(keys[i]));
      } else {
        key.kind = Value::Kind::kDouble;
        key.d = keys[i];
      }
      out.push_back({RowId{}, {key, Value::Int(static_cast<int64_t>(j - i))}});
    }
    i = j;
  }
  return Recordset("the duplicate keys of '" + db_.name() + "'", duplicate_fields_, std::move(out));
}

template <class Take>
void LayoutQueries::ForEachByKeys(std::string_view page, const std::vector<int64_t>& keys,
                                  KeyMatch match, Take&& take) {
  ButtonTable();
  for (uint32_t k : RowsOf(buttons_, page)) {
    const double key = buttons_.rows[k].key;
    if (!buttons_.rows[k].has_key()) continue;
    const bool listed = std::any_of(keys.begin(), keys.end(),
                                    [&](int64_t w) { return static_cast<double>(w) == key; });
    if (listed == (match == KeyMatch::kIn)) take(k);
  }
}

Recordset LayoutQueries::ButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys,
                                       KeyMatch match, KeyOrder order, FieldList fields) {
  std::vector<uint32_t> rows;
  ForEachByKeys(page, keys, match, [&](uint32_t k) { rows.push_back(k); });
  if (order == KeyOrder::kAscending) SortByKey(rows);
  return Make(buttons_, rows, fields);
}

size_t LayoutQueries::CountButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys,
                                         KeyMatch match) {
  size_t n = 0;
  ForEachByKeys(page, keys, match, [&](uint32_t) { ++n; });
  return n;
}

LayoutQueries::TableCache& LayoutQueries::Lines() {
  return Load(schema::kLineTable, lines_, false);
}

Recordset LayoutQueries::GraphicLines(std::string_view page, FieldList fields) {
  TableCache& c = Lines();
  return Make(c, RowsOf(c, page), fields);
}

LayoutQueries::DrawnKeys LayoutQueries::DrawingKeys(std::string_view page) {
  // In the drawing's order: lines, then buttons.
  DrawnKeys out;
  for (uint32_t k : RowsOf(Lines(), page)) out.drawable = out.drawable && lines_.rows[k].drawable;
  ButtonTable();
  const RowList rows = RowsOf(buttons_, page);
  out.keys.reserve(rows.size());
  for (uint32_t k : rows) {
    const RowInfo& r = buttons_.rows[k];
    if (!r.has_key()) continue;  // a drawing leaves such a button out
    out.keys.push_back(r.key);
    out.drawable = out.drawable && r.drawable;
  }
  return out;
}

void LayoutQueries::NoteKeyWritten(const RowId& id, int64_t key) {
  // A scan meets the rows in slot order: usage maps are bitmaps, which list
  // pages in ascending order, and a page's slots are read in order.
  auto& rows = buttons_.rows;
  auto it = std::lower_bound(rows.begin(), rows.end(), id, [](const RowInfo& r, const RowId& at) {
    return r.page != at.page ? r.page < at.page : r.row < at.row;
  });
  if (it != rows.end() && it->page == id.page && it->row == id.row) {
    it->key = static_cast<double>(key);
  }
}

KnownColumn LayoutQueries::KnownKeys() {
  ButtonTable();
  KnownColumn known;
  known.column = buttons_.key_col;
  known.rows = [this](const KnownColumn::Take& take) {
    KnownRow stretch[512];
    size_t n = 0;
    for (const RowInfo& r : buttons_.rows) {
      KnownRow& k = stretch[n];
      k.page = r.page;
      k.row = r.row;
      k.null = !r.has_key();
      if (!k.null) {
        // The scan read whole-number columns exactly; anything else is no
        // value of such a column.
        if (r.key != std::floor(r.key) || std::abs(r.key) > 0x1p62) return false;
        k.value = static_cast<int64_t>(r.key);
      } else if (!r.null_key) {
        return false;  // a key the scan could not read
      }
      if (++n == std::size(stretch)) {
        take(std::span<const KnownRow>(stretch, n));
        n = 0;
      }
    }
    if (n) take(std::span<const KnownRow>(stretch, n));
    return true;
  };
  return known;
}

}  // namespace layoutfile
