/*
 * Answers a fixed set of queries on the layout file from an in-memory cache that one scan per
 * table fills. Load records a small entry per row and, under each case-folded page name, the
 * positions of its rows; the queries pick positions from those lists. Make then reads the picked
 * rows from the database again, while PageList and DuplicateKeys answer from the cache alone. A
 * key written through the engine has to be passed to NoteKeyWritten, or Make takes that row for
 * one another program changed.
 */
#include "layoutfile/layout_queries.h"

#include <algorithm>
#include <cmath>

#include "layoutfile/casefold.h"
#include "layoutfile/error.h"
#include "layoutfile/schema.h"

namespace layoutfile {
namespace {

const Column& FieldOf(const TableDef& t, std::string_view name, const Database& db) {
  if (const Column* c = t.FindColumn(name)) return *c;
  throw Error(ErrorCode::kFieldNotFound, "Item not found in this collection: table '" + t.name +
                                             "' of '" + db.name() + "' has no field '" +
                                             std::string(name) + "'.");
}

// Whether a key read now is the key the row had when the file was read.
bool SameKey(const Value& now, const std::optional<double>& then) {
  // Null and NaN both count as no key, as in Load; a NaN compared with itself would otherwise look
  // like a change.
  const std::optional<double> key = now.AsNumber();
  const bool has_now = key.has_value() && !std::isnan(*key);
  if (has_now != then.has_value()) return false;
  return !has_now || *key == *then;
}

// Compares plain bytes, so it needs a name already passed through FoldCase, as the entries of
// page_order are.
bool IsReservedPage(const std::string& folded) {
  return folded.starts_with(schema::kMainPagePrefix) || folded == schema::kControlPage;
}

}  // namespace

LayoutQueries::LayoutQueries(const Database& db) : db_(db) {}

LayoutQueries::TableCache& LayoutQueries::Load(std::string_view table_name, TableCache& c,
                                               bool buttons) {
  if (c.table) return c;
  const TableDef& t = db_.Table(table_name);
  const Column& page_col = FieldOf(t, schema::kPageName, db_);
  const Column* key_col = buttons ? &FieldOf(t, schema::kKeyData, db_) : nullptr;
  const Column* name_col = buttons ? &FieldOf(t, schema::kButtonName, db_) : nullptr;
  auto names = std::make_shared<std::vector<std::string>>();
  for (const Column& col : t.columns) names->push_back(col.name);
  c.fields = names;
  // Rows of one page usually follow each other: remember the last page seen.
  std::string last_page;
  // Stays good while pages are added, because inserting into a std::map does not move its other
  // entries.
  PageRows* last_rows = nullptr;
  db_.Scan(t, [&](const RowView& row) {
    RowInfo info;
    info.id = row.id();
    if (buttons) {
      info.key = row.Get(*key_col).AsNumber();
      if (info.key && std::isnan(*info.key)) info.key.reset();  // no number: like null
      info.has_name = !row.IsNull(*name_col);
      // Only a button with an invalid key needs its name looked at.
      const bool slot_key =
          info.key && *info.key >= schema::kFirstKeySlot && *info.key <= schema::kLastKeySlot;
      info.preview = info.has_name && !slot_key &&
                     FoldCase(row.Get(*name_col).AsText()) == schema::kPreviewButton;
    }
    Value page = row.Get(page_col);
    // A row whose page name is not text belongs to no page, yet still gets its entry in c.rows.
    if (page.kind == Value::Kind::kText) {
      if (!last_rows || page.s != last_page) {
        std::string folded = FoldCase(page.s);
        auto [it, fresh] = c.by_page.try_emplace(folded);
        if (fresh) {
          c.page_order.push_back(folded);
          it->second.name = page;
        }
        last_page = std::move(page.s);
        last_rows = &it->second;
      }
      // The row's own entry is pushed after this, so the present size is its position.
      last_rows->rows.push_back(c.rows.size());
    }
    c.rows.push_back(info);
  });
  c.table = &t;
  return c;
}

const TableDef& LayoutQueries::ButtonTable() {
  return *Load(schema::kButtonTable, buttons_, true).table;
}

// An unknown page yields a shared empty list, so callers can loop without a special case.
const std::vector<size_t>& LayoutQueries::RowsOf(TableCache& c, std::string_view page) {
  static const std::vector<size_t> kNone;
  auto it = c.by_page.find(FoldCase(page));
  return it == c.by_page.end() ? kNone : it->second.rows;
}

Recordset LayoutQueries::Make(const TableCache& c, const std::vector<size_t>& rows) const {
  std::vector<Record> out;
  out.reserve(rows.size());
  // Only the button cache holds keys to compare; it is recognised by its address.
  const Column* key_col = &c == &buttons_ ? c.table->FindColumn(schema::kKeyData) : nullptr;
  std::vector<RowId> ids;
  ids.reserve(rows.size());
  for (size_t k : rows) ids.push_back(c.rows[k].id);
  // Counts on ReadRows calling back once per id in the order of `ids`; otherwise a row would be
  // checked against another row's key.
  size_t n = 0;  // position in `rows` of the row being read
  db_.ReadRows(*c.table, ids, [&](const RowView& row) {
    const size_t k = rows[n++];
    Record r;
    r.id = row.id();
    r.values.reserve(c.table->columns.size());
    // Values follow the table's column order, so the key column's distance from the first column
    // is also its index in r.values.
    for (const Column& col : c.table->columns) r.values.push_back(row.Get(col));
    // The rows were chosen by the keys read when the file was opened; if
    // another program changed one since, what the user saw is stale.
    if (key_col && !SameKey(r.values[key_col - c.table->columns.data()], c.rows[k].key)) {
      throw Error(ErrorCode::kDataChanged,
                  "A key of table '" + c.table->name + "' in '" + db_.name() +
                      "' was changed by another program since the file was read. Inspect "
                      "the file again.");
    }
    out.push_back(std::move(r));
  });
  return Recordset(c.table->name + " in '" + db_.name() + "'", c.fields, std::move(out));
}

// Each row passed in must have a key, since keys are dereferenced unchecked; both callers drop the
// others first. Rows with equal keys keep their given order.
void LayoutQueries::SortByKey(std::vector<size_t>& rows) const {
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    return *buttons_.rows[a].key < *buttons_.rows[b].key;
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
    // Load fills page_order and by_page together and adds a row to a page right after creating it,
    // so the lookup finds an entry and front() has a row.
    const PageRows& p = buttons_.by_page[folded];
    out.push_back({buttons_.rows[p.rows.front()].id, {p.name}});
  }
  return Recordset("the page list of '" + db_.name() + "'", fields, std::move(out));
}

Recordset LayoutQueries::InvalidButtons(std::string_view page) {
  ButtonTable();
  std::vector<size_t> rows;
  for (size_t k : RowsOf(buttons_, page)) {
    const RowInfo& r = buttons_.rows[k];
    // Dropping rows without a key here is what allows the next line and SortByKey to dereference
    // it.
    if (!r.key || !r.has_name || r.preview) continue;
    if (*r.key >= schema::kFirstKeySlot && *r.key <= schema::kLastKeySlot) continue;
    rows.push_back(k);
  }
  SortByKey(rows);
  return Make(buttons_, rows);
}

Recordset LayoutQueries::DuplicateKeys(std::string_view page) {
  const TableDef& t = ButtonTable();
  std::vector<double> keys;
  for (size_t k : RowsOf(buttons_, page)) {
    if (buttons_.rows[k].key) keys.push_back(*buttons_.rows[k].key);
  }
  std::sort(keys.begin(), keys.end());
  const Column& key_col = FieldOf(t, schema::kKeyData, db_);
  const bool whole = key_col.type == col_type::kByte || key_col.type == col_type::kInteger ||
                     key_col.type == col_type::kLong;
  auto fields = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{key_col.name, std::string(schema::kKeyCount)});
  std::vector<Record> out;
  // Equal keys stand side by side after the sort, so each pass measures one run from i to j. Keys
  // 8, 8, 9, 12, 12, 12 give (8, 2) and (12, 3), and the single 9 is passed over. A NaN would
  // leave j at i and never end the loop, but Load has already turned those into no key.
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i > 1) {
      Value key;
      // The cache holds every key as a double; a whole-number column gets an integer back, and
      // other types keep the double so that 7.5 is not cut to 7.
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
  return Recordset("the duplicate keys of '" + db_.name() + "'", fields, std::move(out));
}

Recordset LayoutQueries::ButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys,
                                       KeyMatch match, KeyOrder order) {
  ButtonTable();
  std::vector<size_t> rows;
  for (size_t k : RowsOf(buttons_, page)) {
    const auto& key = buttons_.rows[k].key;
    // Without this, a row with no key would be returned for kNotIn.
    if (!key) continue;
    const bool listed = std::any_of(keys.begin(), keys.end(),
                                    [&](int64_t w) { return static_cast<double>(w) == *key; });
    // For keys {8, 9}, a button with key 8 is kept by kIn and dropped by kNotIn, and one with key
    // 10 the other way round. An empty list gives no rows for kIn and all rows with a key for
    // kNotIn.
    if (listed == (match == KeyMatch::kIn)) rows.push_back(k);
  }
  if (order == KeyOrder::kAscending) SortByKey(rows);
  return Make(buttons_, rows);
}

Recordset LayoutQueries::GraphicLines(std::string_view page) {
  TableCache& c = Load(schema::kLineTable, lines_, false);
  return Make(c, RowsOf(c, page));
}

void LayoutQueries::NoteKeyWritten(const RowId& id, int64_t key) {
  // Built once, at the first key written: a row's position in the cache does not change when its
  // key does.
  if (by_id_.empty()) {
    for (size_t k = 0; k < buttons_.rows.size(); ++k) {
      by_id_.emplace(std::make_pair(buttons_.rows[k].id.page, buttons_.rows[k].id.row), k);
    }
  }
  auto it = by_id_.find({id.page, id.row});
  if (it != by_id_.end()) buttons_.rows[it->second].key = static_cast<double>(key);
}

}  // namespace layoutfile
