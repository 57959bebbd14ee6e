/*
 * Builds the database descriptions that tests write out and read back, each under a name that says
 * what it stresses. Small helpers each return one table or one list of buttons, and WriterCases
 * combines them into whole databases, once for Jet 3 and once for Jet 4. The contents are computed
 * from loop counters and literals, never from a clock or random source, so a case is the same on
 * each run. The helpers share no state, and a case gets its own copy of what it changes.
 */
#include "cases.h"

#include "tools/mklayout/layout_fixture.h"

namespace mklayout::testing {

using layoutfile::Value;
using V = layoutfile::Value;

// The text must be a date that ParseDate accepts, because its result is dereferenced without a
// check.
Value Date(const std::string& text) { return {Value::Kind::kDateTime, 0, *ParseDate(text), {}}; }
Value Dbl(double d) { return {Value::Kind::kDouble, 0, d, {}}; }

namespace {

// Rows chosen for their edges: a missing second field beside an empty one, a missing key, a
// negative coordinate, a quote inside a page name, and the smallest and largest 32-bit key. The
// smallest is written as -2147483647 - 1 because 2147483648 does not fit an int, and a wider
// constant could not be relied on inside braces.
std::vector<Button> SmallLayout() {
  return {
      {"MAIN", "PRE_VIEW.BTN", 0, 0, 0, 31, 23},
      {"KP01Front^Desk1", "A.BTN", 7, 0, 0, 31, 23},
      {"KP01Front^Desk1", std::nullopt, 40, 32, 0, 63, 23},
      {"KP01Front^Desk1", "B.BTN", std::nullopt, -5, 6, 7, 8},
      {"KP01O'Brien^Bar2", "C.BTN", -2147483647 - 1, 1, 2, 3, 4},
      {"CONTROL", "", 2147483647, 159, 239, 0, 0},
  };
}

std::vector<Line> SmallLines() { return {{"KP01Front^Desk1", 0, 24, 159}, {"MAIN", 3, 4, -5}}; }

// One column for each basic type, then Text and Memo again with two further flags set. The rows
// must keep the column order, as values are matched to columns by position.
TableSpec AllTypes(Format format) {
  TableSpec t;
  t.name = "AllTypes";
  t.columns = {{"flag", ColumnType::kBoolean},
               {"b", ColumnType::kByte},
               {"i", ColumnType::kInteger},
               {"l", ColumnType::kLong},
               {"s", ColumnType::kSingle},
               {"d", ColumnType::kDouble},
               {"c", ColumnType::kCurrency},
               {"when", ColumnType::kDateTime},
               {"t", ColumnType::kText, 20},
               {"memo", ColumnType::kMemo},
               {"ct", ColumnType::kText, 30, true, true},
               {"cmemo", ColumnType::kMemo, 50, true, true}};
  // Jet 4 stores Unicode, so it can mix Cyrillic with Western letters. Jet 3 text goes through a
  // single code page, so its sample keeps to characters that Windows-1252 has.
  std::string local = format == Format::kJet4 ? "Мир ñ €" : "Grüße €";
  std::string long_memo;
  // Comes to 2890 characters: 10 pieces of 8, 90 of 9 and 200 of 10. That passes a 2048-byte Jet 3
  // page, and at two bytes a character also a 4096-byte Jet 4 page.
  for (int i = 0; i < 300; ++i) long_memo += "line " + std::to_string(i) + "; ";  // > one LVAL page
  // The rows are ordinary values, then limits and negatives, then nulls, then zeros. The flag has
  // a value even in the null row, because a Yes/No column cannot be null. Currency is in
  // ten-thousandths: 125000 is 12.5 and -10001 is -1.0001.
  t.rows = {
      {V::Bool(true),
       V::Int(255),
       V::Int(-32768),
       V::Int(123456789),
       Dbl(1.5),
       Dbl(-2.25),
       {V::Kind::kCurrency, 125000, 0, {}},
       Date("2024-05-01T12:30:00"),
       V::Text(local),
       V::Text("short memo"),
       V::Text("Hello"),
       V::Text(long_memo)},
      {V::Bool(false),
       V::Int(0),
       V::Int(32767),
       V::Int(-1),
       Dbl(-0.125),
       Dbl(1e10),
       {V::Kind::kCurrency, -10001, 0, {}},
       Date("1899-12-30"),
       V::Text(""),
       V::Text(std::string(600, 'x')),
       V::Text("ääkkösiä"),
       V::Text("x")},
      {V::Bool(true), V::Null(), V::Null(), V::Null(), V::Null(), V::Null(), V::Null(), V::Null(),
       V::Null(), V::Text(long_memo), V::Text(""), V::Null()},
      {V::Bool(false),
       V::Int(7),
       V::Int(0),
       V::Int(0),
       Dbl(0),
       Dbl(0),
       {V::Kind::kCurrency, 0, 0, {}},
       Date("1901-06-15T06:00:00"),
       V::Text(local + local),
       V::Null(),
       V::Text(local),
       V::Text(local + " and more " + local)},
  };
  return t;
}

// Rows whose length crosses 256 bytes in different places (Jet 3 jump table).
TableSpec LongRows() {
  TableSpec t;
  t.name = "LongRows";
  t.columns = {{"id", ColumnType::kLong},
               {"a", ColumnType::kText, 255},
               {"b", ColumnType::kText, 255},
               {"c", ColumnType::kText, 255},
               {"d", ColumnType::kText, 255}};
  for (int n = 0; n < 40; ++n) {
    // Grows by one character a row and is capped at the column's 255 from n = 25 on, while b
    // grows, c cycles and d shrinks. The column boundaries therefore fall at different offsets in
    // each row.
    int la = 230 + n;  // a ends near the first boundary
    t.rows.push_back({V::Int(n), V::Text(std::string(std::min(la, 255), 'a')),
                      n % 3 == 0 ? V::Null() : V::Text(std::string(n * 6, 'b')),
                      V::Text(std::string(n % 7, 'c')),
                      V::Text(std::string(std::max(0, 255 - n * 5), 'd'))});
  }
  // Row lengths in one-byte steps across 256 and 512, with the offset list
  // itself on either side of a boundary.
  int id = 1000;
  // The text lengths sum to 200-255, 240-295 and, with the ten extra characters, 465-520. The last
  // two ranges step over 256 and 512 one byte at a time, before the row's own overhead is added.
  for (int second : {0, 40, 255}) {
    for (int first = 200; first <= 255; ++first) {
      t.rows.push_back({V::Int(id++), V::Text(std::string(first, 'p')),
                        V::Text(std::string(second, 'q')), V::Null(),
                        second == 255 ? V::Text(std::string(10, 'r')) : V::Null()});
    }
  }
  return t;
}

// With 160 columns the names alone take 2610 characters, more than a 2048-byte Jet 3 page, so the
// table's definition has to continue on another page. Numbers equal the column index, which keeps
// them within Integer.
TableSpec Wide(int columns) {
  TableSpec t;
  t.name = "Wide";
  Row row;
  for (int c = 0; c < columns; ++c) {
    bool text = c % 4 == 0;
    t.columns.push_back({"column_number_" + std::to_string(c),
                         text ? ColumnType::kText : ColumnType::kInteger, 10});
    row.push_back(text ? V::Text("t" + std::to_string(c)) : V::Int(c));
  }
  t.rows = {row, row};
  return t;
}

// No column of variable length, so a row has no variable part; the second row is null wherever a
// null is allowed.
TableSpec FixedOnly() {
  TableSpec t;
  t.name = "FixedOnly";
  t.columns = {{"a", ColumnType::kLong}, {"b", ColumnType::kBoolean}, {"c", ColumnType::kInteger}};
  t.rows = {{V::Int(1), V::Bool(true), V::Int(2)}, {V::Null(), V::Bool(false), V::Null()}};
  return t;
}

// Columns but no rows: readers must still find the table and its definition.
TableSpec Empty() {
  TableSpec t;
  t.name = "Empty";
  t.columns = {{"x", ColumnType::kText, 5}, {"y", ColumnType::kLong}};
  return t;
}

// Puts 40 buttons on a page but has only 29 different keys, 7 to 35, so buttons 0 and 29 share
// both page and key. An index over these two columns therefore holds duplicates and can't be
// unique. The remainders keep coordinates below 160 and 240.
std::vector<Button> ManyButtons(int n) {
  std::vector<Button> b;
  for (int i = 0; i < n; ++i) {
    b.push_back({"KP" + std::to_string(i / 40) + "Page^" + std::to_string(i / 40),
                 "B" + std::to_string(i) + ".BTN", 7 + i % 29, static_cast<int16_t>(i % 160),
                 static_cast<int16_t>(i % 240), 1, 2});
  }
  return b;
}

// Indexes on BUTTONTB, with rows stored behind overflow pointers and
// deleted rows in between.
DatabaseSpec Indexed(Format format, int buttons) {
  DatabaseSpec spec = LayoutSpec(ManyButtons(buttons), SmallLines(), format);
  TableSpec& t = spec.tables[0];
  t.indexes = {{"keydata", {"keydata"}, {}, false, false},
               {"coords", {"X1", "Y1"}, {true, false}, false, false},
               {"page_key", {"pagename", "keydata"}, {}, false, false}};
  // Row numbers from zero: the first, an early one, the middle and the last, for example 0, 3, 450
  // and 899 of 900. At least four buttons are needed for row 3 to exist.
  t.relocated = {0, 3, static_cast<size_t>(buttons / 2), static_cast<size_t>(buttons - 1)};
  t.deleted = {
      {V::Text("gone"), V::Text("X.BTN"), V::Int(99), V::Int(1), V::Int(1), V::Int(1), V::Int(1)},
      {V::Text("gone too"), V::Null(), V::Null(), V::Int(2), V::Int(2), V::Int(2), V::Int(2)}};
  TableSpec ids;
  ids.name = "Ids";
  ids.columns = {{"id", ColumnType::kLong, 50, false},
                 {"small", ColumnType::kByte},
                 {"name", ColumnType::kText, 10}};
  // The primary key needs distinct ids. 100003 is prime and does not divide 7919, so the products
  // differ for any i below 100003. They also arrive unsorted: i = 12 gives 45028 and i = 13 gives
  // -47056, so the index must do its own ordering. The largest product, 1499 * 7919, fits an int.
  for (int i = 0; i < 1500; ++i) {
    ids.rows.push_back(
        {V::Int((i * 7919) % 100003 - 50000), V::Int(i % 256), V::Text("n" + std::to_string(i))});
  }
  ids.indexes = {{"PrimaryKey", {"id"}, {}, true, true},
                 {"small_desc", {"small"}, {false}, false, false},
                 {"name_desc", {"name"}, {false}, false, false}};
  spec.tables.push_back(ids);
  return spec;
}

}  // namespace

std::vector<NamedCase> WriterCases() {
  std::vector<NamedCase> cases;
  for (Format f : {Format::kJet3, Format::kJet4}) {
    const std::string v = f == Format::kJet3 ? "Jet3" : "Jet4";
    DatabaseSpec plain = LayoutSpec(SmallLayout(), SmallLines(), f);
    // LayoutSpec's result carries a password, which the next case keeps; only this one removes it.
    plain.password.clear();
    cases.push_back({v + "NoPassword", plain});
    cases.push_back({v + "Password", LayoutSpec(SmallLayout(), SmallLines(), f)});
    DatabaseSpec encoded = LayoutSpec(SmallLayout(), SmallLines(), f);
    encoded.encoded = true;
    encoded.tables.push_back(AllTypes(f));
    cases.push_back({v + "EncodedAllTypes", encoded});
    DatabaseSpec types;
    // Starts from an empty spec, so this database has none of the layout tables.
    types.format = f;
    types.tables = {AllTypes(f), LongRows(), FixedOnly(), Empty(), Wide(160)};
    cases.push_back({v + "TypesLongRowsWideTdef", types});
    cases.push_back({v + "IndexesRelocatedDeleted", Indexed(f, 900)});
    // Enough rows that the table outgrows an inline usage map.
    DatabaseSpec big = Indexed(f, 60000);
    // Encoding just the Jet 4 file covers large databases both plain and encoded.
    big.encoded = f == Format::kJet4;
    cases.push_back({v + "ManyPages", big});
  }
  return cases;
}

}  // namespace mklayout::testing
