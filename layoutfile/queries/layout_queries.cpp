// The typed queries of the layout file, answered from its row caches.
#include "layoutfile/queries/layout_queries.h"

#include <algorithm>
#include <cmath>

#include "layoutfile/queries/schema.h"

namespace layoutfile {
namespace {

// Sorts a page's keys, which are mostly small whole numbers: those are
// counted into place, the others sorted and merged in. (std::sort of a
// page's few dozen keys cost more than the rest of its duplicate check.)
void SortKeys(std::vector<double>& keys) {
  if (keys.size() <= 16) {
    // Few keys (most pages' invalid ones): in place, in the order the
    // counting below gives them, which puts a -0 after the 0s.
    const auto before = [](double a, double b) {
      // Plain < calls 0 and -0 equal, so the sign bit breaks the tie. The counting path gets the
      // same order because -0 is refused a counter, goes to `rest`, and is not less than 0, so it
      // is written only at v = 1, after the counted 0s.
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
    // The range tests come before the cast to int, which keeps the index inside `count`. 12.0 is
    // counted; 12.5, 64 and -3 go to the others.
    if (k >= 0 && k < kSmall && !std::signbit(k) && k == std::floor(k)) {
      ++count[static_cast<int>(k)];
    } else {
      // `others` never passes the position being read, so no unread key is overwritten.
      keys[others++] = k;
    }
  }
  // The rest needs its own copy because the merge writes over `keys` from the front.
  std::vector<double> rest(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(others));
  std::sort(rest.begin(), rest.end());
  size_t at = 0;
  size_t r = 0;
  // With 2.5, 3, 3 and 70 among the keys, 2.5 is written when v reaches 3, then both 3s; 70 waits
  // for the loop after this one.
  for (int v = 0; v < kSmall; ++v) {
    while (r < rest.size() && rest[r] < v) keys[at++] = rest[r++];
    for (uint32_t c = count[v]; c > 0; --c) keys[at++] = v;
  }
  while (r < rest.size()) keys[at++] = rest[r++];
}

// Compares exactly, so the name must already be case-folded, as the cache's page_order() holds it.
bool IsReservedPage(const std::string& folded) {
  return folded.starts_with(schema::kMainPagePrefix) || folded == schema::kControlPage;
}

}  // namespace

LayoutQueries::LayoutQueries(const Database& db) : db_(db) {}

RowCache& LayoutQueries::Buttons() {
  buttons_.Load(db_, schema::kButtonTable, true);
  return buttons_;
}

// Without the buttons flag the cache has no key column: each line's key stays NaN and Read has no
// key to compare.
RowCache& LayoutQueries::Lines() {
  lines_.Load(db_, schema::kLineTable, false);
  return lines_;
}

// Also called just for its effect: methods that use buttons_ directly call it first, so that the
// table is loaded.
const TableDef& LayoutQueries::ButtonTable() { return Buttons().table(); }

// Rows with equal keys keep their scan order. Each row must have a key, since a NaN would break
// the ordering the sort relies on; both callers leave such rows out.
void LayoutQueries::SortByKey(std::vector<uint32_t>& rows) const {
  std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
    return buttons_.row(a).key < buttons_.row(b).key;
  });
}

Recordset LayoutQueries::PageList() {
  ButtonTable();
  std::vector<std::string> pages;
  for (const std::string& folded : buttons_.page_order()) {
    if (!IsReservedPage(folded)) pages.push_back(folded);
  }
  std::sort(pages.begin(), pages.end());
  auto fields = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{FieldOf(buttons_.table(), schema::kPageName, db_).name});
  std::vector<Record> out;
  for (const std::string& folded : pages) {
    const RowCache::PageRows& p = buttons_.page(folded);
    // A page is in the cache only because some row named it, so it has a first row to take the id
    // from.
    out.push_back({buttons_.IdOf(buttons_.first_row(p)), {p.name}});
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
  for (uint32_t k : buttons_.RowsOf(page)) {
    if (Invalid(buttons_.row(k))) rows.push_back(k);
  }
  SortByKey(rows);
  return buttons_.Read(rows, {});
}

std::vector<Value> LayoutQueries::InvalidKeys(std::string_view page) {
  ButtonTable();
  const Column& key_col = *buttons_.key_column();
  std::vector<Value> out;
  if (!col_type::IsWholeNumber(key_col.type)) {
    Recordset rs = InvalidButtons(page);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out.push_back(rs.Field(key_col.name));
    return out;
  }
  std::vector<double> keys;
  for (uint32_t k : buttons_.RowsOf(page)) {
    if (Invalid(buttons_.row(k))) keys.push_back(buttons_.row(k).key);
  }
  // Gives the same values in the same order as the branch above: equal whole numbers cannot be
  // told apart, so a stable sort of rows is not needed.
  SortKeys(keys);
  out.reserve(keys.size());
  for (const double key : keys) out.push_back(Value::Int(static_cast<int64_t>(key)));
  return out;
}

Recordset LayoutQueries::DuplicateKeys(std::string_view page) {
  ButtonTable();
  std::vector<double> keys;
  const RowList rows = buttons_.RowsOf(page);
  keys.reserve(rows.size());
  for (uint32_t k : rows) {
    // A NaN key must stay out: it is unequal even to itself, so the run search below would never
    // move past it.
    if (buttons_.row(k).has_key()) keys.push_back(buttons_.row(k).key);
  }
  SortKeys(keys);
  const Column& key_col = *buttons_.key_column();
  const bool whole = col_type::IsWholeNumber(key_col.type);
  if (!duplicate_fields_) {
    duplicate_fields_ = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{key_col.name, std::string(schema::kKeyCount)});
  }
  std::vector<Record> out;
  // Sorting put equal keys side by side, so each pass takes one run: 8, 9, 9, 12, 12, 12 gives (9,
  // 2) and (12, 3).
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i > 1) {
      Value key;
      if (whole) {
        key = Value::Int(static_cast<int64_t>(keys[i]));
      } else {
        key.kind = Value::Kind::kDouble;
        // 0 and -0 form one run, and its first key is reported, which is 0 if the page holds one.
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
  for (uint32_t k : buttons_.RowsOf(page)) {
    const double key = buttons_.row(k).key;
    // A NaN equals no listed number, so without this test kNotIn would take rows that have no key.
    if (!buttons_.row(k).has_key()) continue;
    const bool listed = std::any_of(keys.begin(), keys.end(),
                                    [&](int64_t w) { return static_cast<double>(w) == key; });
    // With an empty `keys`, kIn takes nothing and kNotIn takes every row that has a key.
    if (listed == (match == KeyMatch::kIn)) take(k);
  }
}

Recordset LayoutQueries::ButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys,
                                       KeyMatch match, KeyOrder order, FieldList fields) {
  std::vector<uint32_t> rows;
  ForEachByKeys(page, keys, match, [&](uint32_t k) { rows.push_back(k); });
  if (order == KeyOrder::kAscending) SortByKey(rows);
  return buttons_.Read(rows, fields);
}

size_t LayoutQueries::CountButtonsByKeys(std::string_view page, const std::vector<int64_t>& keys,
                                         KeyMatch match) {
  size_t n = 0;
  ForEachByKeys(page, keys, match, [&](uint32_t) { ++n; });
  return n;
}

Recordset LayoutQueries::GraphicLines(std::string_view page, FieldList fields) {
  RowCache& c = Lines();
  return c.Read(c.RowsOf(page), fields);
}

LayoutQueries::DrawnKeys LayoutQueries::DrawingKeys(std::string_view page) {
  // In the drawing's order: lines, then buttons.
  DrawnKeys out;
  // A page without lines or buttons keeps the initial true and gets no keys.
  for (uint32_t k : Lines().RowsOf(page)) out.drawable = out.drawable && lines_.row(k).drawable;
  ButtonTable();
  const RowList rows = buttons_.RowsOf(page);
  out.keys.reserve(rows.size());
  for (uint32_t k : rows) {
    const RowInfo& r = buttons_.row(k);
    if (!r.has_key()) continue;  // a drawing leaves such a button out
    out.keys.push_back(r.key);
    out.drawable = out.drawable && r.drawable;
  }
  return out;
}

// Before the table is loaded there is no row to find, so this does nothing, and the later load
// reads the key from the file.
void LayoutQueries::NoteKeyWritten(const RowId& id, int64_t key) {
  buttons_.NoteKeyWritten(id, key);
}

KnownColumn LayoutQueries::KnownKeys() {
  ButtonTable();
  KnownColumn known;
  known.column = buttons_.key_column();
  // Rows are handed over in stretches: 1300 rows come as 512, 512 and 276. A false return can
  // follow stretches already taken, so the receiver must not rely on those until the call returns
  // true.
  known.rows = [this](const KnownColumn::Take& take) {
    KnownRow stretch[512];
    size_t n = 0;
    for (const RowInfo& r : buttons_.rows()) {
      KnownRow& k = stretch[n];
      k.page = r.page;
      k.row = r.row;
      // For a null key `value` is not set and may hold a number from an earlier stretch; `null`
      // has to be looked at first.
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
