#include "layoutfile/layout_queries.h"

#include <algorithm>

#include "layoutfile/casefold.h"
#include "layoutfile/error.h"
#include "layoutfile/schema.h"

namespace layoutfile {
namespace {

size_t FieldIndex(const TableDef& t, std::string_view name, const Database& db) {
  for (size_t k = 0; k < t.columns.size(); ++k) {
    if (EqualsIgnoreCase(t.columns[k].name, name)) return k;
  }
  throw Error(ErrorCode::kFieldNotFound, "Item not found in this collection: table '" + t.name +
                                             "' of '" + db.name() + "' has no field '" +
                                             std::string(name) + "'.");
}

bool IsReservedPage(const std::string& folded) {
  return folded.starts_with(schema::kMainPagePrefix) || folded == schema::kControlPage;
}

// Keys compare as numbers; a key that is not a number (null) matches nothing.
std::optional<double> KeyOf(const Record& r, size_t field) { return r.values[field].AsNumber(); }

}  // namespace

LayoutQueries::LayoutQueries(const Database& db) : db_(db) {}

LayoutQueries::TableCache& LayoutQueries::Load(std::string_view table_name, TableCache& c) {
  if (c.table) return c;
  const TableDef& t = db_.Table(table_name);
  c.page_field = FieldIndex(t, schema::kPageName, db_);
  auto names = std::make_shared<std::vector<std::string>>();
  for (const Column& col : t.columns) names->push_back(col.name);
  c.fields = names;
  db_.Scan(t, [&](const RowView& row) {
    Record r;
    r.id = row.id();
    r.values.reserve(t.columns.size());
    for (const Column& col : t.columns) r.values.push_back(row.Get(col));
    const Value& page = r.values[c.page_field];
    if (page.kind == Value::Kind::kText) {
      std::string folded = FoldCase(page.s);
      auto [it, fresh] = c.by_page.try_emplace(folded);
      if (fresh) c.page_order.push_back(folded);
      it->second.push_back(c.rows.size());
    }
    c.rows.push_back(std::move(r));
  });
  c.table = &t;
  return c;
}

const TableDef& LayoutQueries::ButtonTable() {
  TableCache& c = Load(schema::kButtonTable, buttons_);
  key_field_ = FieldIndex(*c.table, schema::kKeyData, db_);
  name_field_ = FieldIndex(*c.table, schema::kButtonName, db_);
  return *c.table;
}

const std::vector<size_t>& LayoutQueries::RowsOf(TableCache& c, std::string_view page) {
  static const std::vector<size_t> kNone;
  auto it = c.by_page.find(FoldCase(page));
  return it == c.by_page.end() ? kNone : it->second;
}

Recordset LayoutQueries::Make(const TableCache& c, std::vector<size_t> rows) const {
  std::vector<Record> out;
  out.reserve(rows.size());
  for (size_t k : rows) out.push_back(c.rows[k]);
  return Recordset(c.table->name + " in '" + db_.name() + "'", c.fields, std::move(out));
}

Recordset LayoutQueries::PageList() {
  ButtonTable();
  TableCache& c = buttons_;
  std::vector<std::string> pages;
  for (const std::string& folded : c.page_order) {
    if (!IsReservedPage(folded)) pages.push_back(folded);
  }
  std::sort(pages.begin(), pages.end());
  auto fields = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{c.table->columns[c.page_field].name});
  std::vector<Record> out;
  for (const std::string& folded : pages) {
    const Record& first = c.rows[c.by_page[folded].front()];
    out.push_back({first.id, {first.values[c.page_field]}});
  }
  return Recordset("the page list of '" + db_.name() + "'", fields, std::move(out));
}

Recordset LayoutQueries::InvalidButtons(std::string_view page) {
  ButtonTable();
  std::vector<size_t> rows;
  for (size_t k : RowsOf(buttons_, page)) {
    const Record& r = buttons_.rows[k];
    const auto key = KeyOf(r, key_field_);
    const Value& name = r.values[name_field_];
    if (!key || name.IsNull()) continue;
    if (*key >= schema::kFirstKeySlot && *key <= schema::kLastKeySlot) continue;
    if (FoldCase(name.AsText()) == schema::kPreviewButton) continue;
    rows.push_back(k);
  }
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    return *KeyOf(buttons_.rows[a], key_field_) < *KeyOf(buttons_.rows[b], key_field_);
  });
  return Make(buttons_, std::move(rows));
}

Recordset LayoutQueries::DuplicateKeys(std::string_view page) {
  ButtonTable();
  std::map<double, std::pair<Value, long>> groups;
  for (size_t k : RowsOf(buttons_, page)) {
    const Record& r = buttons_.rows[k];
    if (const auto key = KeyOf(r, key_field_)) {
      auto [it, fresh] = groups.try_emplace(*key, r.values[key_field_], 0);
      ++it->second.second;
    }
  }
  auto fields = std::make_shared<std::vector<std::string>>(std::vector<std::string>{
      buttons_.table->columns[key_field_].name, std::string(schema::kKeyCount)});
  std::vector<Record> out;
  for (const auto& [key, group] : groups) {
    if (group.second > 1) out.push_back({RowId{}, {group.first, Value::Int(group.second)}});
  }
  return Recordset("the duplicate keys of '" + db_.name() + "'", fields, std::move(out));
}

Recordset LayoutQueries::ButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys,
                                       KeyMatch match, KeyOrder order) {
  ButtonTable();
  std::vector<size_t> rows;
  for (size_t k : RowsOf(buttons_, page)) {
    const auto key = KeyOf(buttons_.rows[k], key_field_);
    if (!key) continue;
    const bool listed = std::any_of(keys.begin(), keys.end(),
                                    [&](int64_t w) { return static_cast<double>(w) == *key; });
    if (listed == (match == KeyMatch::kIn)) rows.push_back(k);
  }
  if (order == KeyOrder::kAscending) {
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
      return *KeyOf(buttons_.rows[a], key_field_) < *KeyOf(buttons_.rows[b], key_field_);
    });
  }
  return Make(buttons_, std::move(rows));
}

Recordset LayoutQueries::GraphicLines(std::string_view page) {
  TableCache& c = Load(schema::kLineTable, lines_);
  return Make(c, RowsOf(c, page));
}

void LayoutQueries::NoteKeyWritten(const RowId& id, int64_t key) {
  if (by_id_.empty()) {
    for (size_t k = 0; k < buttons_.rows.size(); ++k) {
      by_id_.emplace(std::make_pair(buttons_.rows[k].id.page, buttons_.rows[k].id.row), k);
    }
  }
  auto it = by_id_.find({id.page, id.row});
  if (it == by_id_.end()) return;
  Value& v = buttons_.rows[it->second].values[key_field_];
  if (v.kind == Value::Kind::kCurrency) {
    v.i = key * 10000;
  } else if (v.kind == Value::Kind::kSingle || v.kind == Value::Kind::kDouble) {
    v.d = static_cast<double>(key);
  } else {
    v = Value::Int(key);
  }
}

}  // namespace layoutfile
