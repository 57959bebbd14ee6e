// The row cache of the layout queries: one scan of a table, keeping each
// row's key, page, name facts and drawability, straight from the row bytes.
#include "layoutfile/queries/row_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "layoutfile/error.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/queries/schema.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/value_codec.h"
#include "layoutfile/util/casefold.h"

namespace layoutfile {
namespace {

// Whether a key read now is the key the row had when the file was read
// (NaN: null or no number).
bool SameKey(const Value& now, double then) {
  const std::optional<double> key = now.AsNumber();
  const bool has_now = key.has_value() && !std::isnan(*key);
  if (has_now != !std::isnan(then)) return false;
  return !has_now || *key == then;
}

constexpr double kNoKey = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kNoGroup = 0xFFFFFFFF;  // a row of no page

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
    for (std::string_view name :
         buttons ? Names(schema::kButtonCoordinates) : Names(schema::kLineCoordinates)) {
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
           type == col_type::kCurrency || type == col_type::kSingle || type == col_type::kDouble ||
           type == col_type::kDateTime;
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

}  // namespace

void RowCache::Load(const Database& db, std::string_view table_name, bool buttons) {
  if (table_) return;
  db_ = &db;
  const TableDef& t = db.Table(table_name);
  const Pager& pager = db.pager();
  const Column& page_col = FieldOf(t, schema::kPageName, db);
  const Column* key_col = buttons ? &FieldOf(t, schema::kKeyData, db) : nullptr;
  const Column* name_col = buttons ? &FieldOf(t, schema::kButtonName, db) : nullptr;
  const ColumnRef page_ref(page_col);
  const ColumnRef key_ref(buttons ? *key_col : page_col);
  const ColumnRef name_ref(buttons ? *name_col : page_col);
  const CoordinateCheck coordinates(t, buttons);
  auto names = std::make_shared<std::vector<std::string>>();
  for (const Column& col : t.columns) names->push_back(col.name);
  fields_ = names;
  // The stored row count is only a hint (and may be hostile); no row is
  // shorter than a few bytes, which bounds it by the file's size.
  const uint64_t bound = static_cast<uint64_t>(pager.page_count()) * pager.format().page_size / 8;
  rows_.reserve(static_cast<size_t>(std::min<uint64_t>(t.num_rows, bound)));

  // Only the columns the queries use are decoded, straight from the page
  // bytes. A page name is decoded and folded once per distinct stored
  // spelling: equal bytes are an equal name. The group of each row is noted
  // during the scan; the groups are laid out once at the end.
  std::unordered_map<std::string, uint32_t, RawHash, std::equal_to<>> by_raw;  // -> group
  std::vector<PageRows*> groups;  // by group; nullptr: the name is no text
  std::vector<uint32_t, BulkAllocator<uint32_t>> group_of;  // by row; kNoGroup: none
  group_of.reserve(rows_.capacity());
  std::string_view last_raw;  // a key of by_raw
  uint32_t last_group = kNoGroup;
  ScanRows(pager, t, [&](const ScannedRow& row) {
    const Page& page = *row.page;
    const uint32_t k = static_cast<uint32_t>(rows_.size());
    RowInfo& info = rows_.emplace_back();
    info.page = row.id.page;
    info.row = row.id.row;
    if (row.id.data_page != row.id.page || row.id.data_row != row.id.row) {
      relocated_.emplace(k, std::make_pair(row.id.data_page, row.id.data_row));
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
      info.preview =
          info.has_name && info.has_key() && !slot_key &&
          FoldCase(DecodeValue(pager, *name_col, page, name).AsText()) == schema::kPreviewButton;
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
            auto [at, fresh] = by_page_.try_emplace(folded);
            if (fresh) {
              page_order_.push_back(std::move(folded));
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
  GroupByPage(groups, group_of);
  key_col_ = key_col;
  table_ = &t;
}

void RowCache::GroupByPage(const std::vector<PageRows*>& groups,
                           const std::vector<uint32_t, BulkAllocator<uint32_t>>& group_of) {
  uint32_t at = 0;
  for (auto& [folded, rows] : by_page_) {
    rows.first = at;
    at += rows.count;
    rows.count = 0;
  }
  by_row_.resize(at);
  for (uint32_t k = 0; k < group_of.size(); ++k) {
    if (group_of[k] == kNoGroup) continue;
    PageRows& p = *groups[group_of[k]];
    by_row_[p.first + p.count++] = k;
  }
}

RowId RowCache::IdOf(uint32_t k) const {
  RowId id{rows_[k].page, rows_[k].row, rows_[k].page, rows_[k].row};
  if (!relocated_.empty()) {
    auto it = relocated_.find(k);
    if (it != relocated_.end()) {
      id.data_page = it->second.first;
      id.data_row = it->second.second;
    }
  }
  return id;
}

RowCache::RowList RowCache::RowsOf(std::string_view page) {
  if (has_last_ && last_page_ == page) return last_rows_;
  auto it = by_page_.find(FoldCase(page));
  const RowList rows = it == by_page_.end()
                           ? RowList()
                           : RowList(by_row_).subspan(it->second.first, it->second.count);
  last_page_.assign(page);
  last_rows_ = rows;
  has_last_ = true;
  return rows;
}

const RowCache::Projection& RowCache::ProjectionOf(FieldList fields) {
  std::string key;
  for (std::string_view f : fields) key.append(f).push_back('\n');
  auto it = projections_.find(key);
  if (it != projections_.end()) return it->second;
  const TableDef& t = *table_;
  Projection p;
  if (fields.empty()) {
    p.fields = fields_;
    for (const Column& col : t.columns) p.columns.push_back(&col);
  } else {
    auto names = std::make_shared<std::vector<std::string>>();
    for (std::string_view f : fields) {
      const Column& col = FieldOf(t, f, *db_);
      names->push_back(col.name);
      p.columns.push_back(&col);
    }
    p.fields = std::move(names);
  }
  for (const Column* col : p.columns) p.refs.emplace_back(*col);
  p.key_at = static_cast<size_t>(std::find(p.columns.begin(), p.columns.end(), key_col_) -
                                 p.columns.begin());
  return projections_.emplace(std::move(key), std::move(p)).first->second;
}

Recordset RowCache::Read(const RowList& rows, FieldList fields) {
  const Database& db = *db_;
  const TableDef& t = *table_;
  const Projection& p = ProjectionOf(fields);
  const Column* key_col = key_col_;
  const std::optional<ColumnRef> key_ref = key_col && p.key_at == p.columns.size()
                                               ? std::optional<ColumnRef>(ColumnRef(*key_col))
                                               : std::nullopt;
  std::vector<Record> out;
  out.reserve(rows.size());
  std::vector<RowId> ids;
  ids.reserve(rows.size());
  for (uint32_t k : rows) ids.push_back(IdOf(k));
  const Pager& pager = db.pager();
  size_t n = 0;  // position in `rows` of the row being read
  db.ReadScannedRows(t, ids, [&](const ScannedRow& row) {
    const size_t k = rows[n++];
    Record r;
    r.id = row.id;
    r.values.reserve(p.columns.size());
    for (size_t i = 0; i < p.columns.size(); ++i) {
      r.values.push_back(
          DecodeValue(pager, *p.columns[i], *row.page, row.cracked.Slice(p.refs[i])));
    }
    // The rows were chosen by the keys read when the file was opened; if
    // another program changed one since, what the user saw is stale.
    if (key_col) {
      const Value key = key_ref
                            ? DecodeValue(pager, *key_col, *row.page, row.cracked.Slice(*key_ref))
                            : r.values[p.key_at];
      if (!SameKey(key, rows_[k].key)) {
        throw Error(ErrorCode::kDataChanged,
                    "A key of table '" + t.name + "' in '" + db.name() +
                        "' was changed by another program since the file was read. Inspect "
                        "the file again.");
      }
    }
    out.push_back(std::move(r));
  });
  return Recordset(t.name + " in '" + db.name() + "'", p.fields, std::move(out));
}

void RowCache::NoteKeyWritten(const RowId& id, int64_t key) {
  // A scan meets the rows in slot order: usage maps are bitmaps, which list
  // pages in ascending order, and a page's slots are read in order.
  auto& rows = rows_;
  auto it = std::lower_bound(rows.begin(), rows.end(), id, [](const RowInfo& r, const RowId& at) {
    return r.page != at.page ? r.page < at.page : r.row < at.row;
  });
  if (it != rows.end() && it->page == id.page && it->row == id.row) {
    it->key = static_cast<double>(key);
  }
}

}  // namespace layoutfile
