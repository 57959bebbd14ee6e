// Known values of the real samples: plain rows, a table without variable
// columns, long values on LVAL pages, dates, compressed Jet 4 text, relocated
// and deleted rows, RC4-encoded pages and password-protected files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "layoutfile/error.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/usage_map.h"
#include "layoutfile/table/value_codec.h"
#include "samples.h"
#include "value_print.h"

namespace lftest {
namespace {

namespace lf = layoutfile;
using Row = std::vector<lf::Value>;
using lf::Value;

// Currency is a 64-bit integer count of ten-thousandths, so 14.00 is Money(140000) and 12.75 is
// Money(127500). Comparing the integers avoids any rounding.
Value Money(int64_t scaled) { return {Value::Kind::kCurrency, scaled, 0, {}}; }

// Both copies must give the same rows in the same order, so a password on the file must change
// nothing in what is read. ReadRows keeps scan order, which this comparison therefore fixes as
// well.
TEST(NwindTest, Shippers) {
  for (const auto& [file, password] : std::vector<std::pair<std::string, std::string>>{
           {"nwind.mdb", ""}, {"nwind-pw.mdb", "Geheim97"}}) {
    auto db = OpenSample(file, password);
    EXPECT_EQ(ReadRows(*db, "Shippers"),
              (std::vector<Row>{
                  {Value::Int(1), Value::Text("Speedy Express"), Value::Text("(503) 555-9831")},
                  {Value::Int(2), Value::Text("United Package"), Value::Text("(503) 555-3199")},
                  {Value::Int(3), Value::Text("Federal Shipping"), Value::Text("(503) 555-9931")}}))
        << file;
  }
}

TEST(NwindTest, OrderDetailsHasNoVariableColumns) {
  auto db = OpenSample("nwind.mdb");
  const lf::TableDef& t = db->Table("Order Details");
  // Checked first, since the rest of the test is only of interest if the rows really have no
  // variable part.
  EXPECT_EQ(t.num_var_cols, 0);
  const auto rows = ReadRows(*db, "Order Details");
  // Stops the test here on a wrong count, because rows[0] is used below.
  ASSERT_EQ(rows.size(), 2155u);
  EXPECT_EQ(rows[0][ColumnIndex(t, "OrderID")], Value::Int(10248));
  EXPECT_EQ(rows[0][ColumnIndex(t, "ProductID")], Value::Int(11));
  EXPECT_EQ(rows[0][ColumnIndex(t, "UnitPrice")], Money(140000));
  EXPECT_EQ(rows[0][ColumnIndex(t, "Quantity")], Value::Int(12));
  // Sums over every row, as another reader computes them.
  int64_t quantity = 0, order_ids = 0, price = 0;
  double discount = 0;
  for (const Row& r : rows) {
    // Integers and currency both arrive in the field i, so these sums are exact; the price total
    // 565009100 stands for 56500.91. Discount arrives as a double in d, hence the tolerance in its
    // check.
    quantity += r[ColumnIndex(t, "Quantity")].i;
    order_ids += r[ColumnIndex(t, "OrderID")].i;
    price += r[ColumnIndex(t, "UnitPrice")].i;
    discount += r[ColumnIndex(t, "Discount")].d;
  }
  EXPECT_EQ(quantity, 51317);
  EXPECT_EQ(order_ids, 22970955);
  EXPECT_EQ(price, 565009100);
  EXPECT_NEAR(discount, 121.04, 1e-3);
}

TEST(NwindTest, CodePageText) {
  auto db = OpenSample("nwind.mdb");
  const lf::TableDef& t = db->Table("Orders");
  bool found = false;
  for (const Row& r : ReadRows(*db, "Orders")) {
    // The row is looked up by its key, so the test does not depend on where the order lies in the
    // scan.
    if (r[ColumnIndex(t, "OrderID")] != Value::Int(10330)) continue;
    found = true;
    EXPECT_EQ(r[ColumnIndex(t, "ShipAddress")],
              Value::Text("Carrera 52 con Ave. Bolívar #65-98 Llano Largo"));
    EXPECT_EQ(r[ColumnIndex(t, "Freight")], Money(127500));
    EXPECT_EQ(r[ColumnIndex(t, "OrderDate")].AsText(), "1994-11-16 00:00:00");
  }
  // Without this check a missing order would skip the expectations in the loop and the test would
  // still pass.
  EXPECT_TRUE(found);
}

// The long-value kind (byte 3 of the 12-byte header) of a column in each row.
std::map<int64_t, uint8_t> LongValueKinds(const lf::Database& db, const std::string& table,
                                          const std::string& id, const std::string& column) {
  // Goes below Database::Scan to ScanTable, because the kind is in the raw bytes of the column and
  // is no longer visible in a decoded value. The result is keyed by the decoded id column.
  const lf::TableDef& t = db.Table(table);
  const size_t id_k = ColumnIndex(t, id), col_k = ColumnIndex(t, column);
  std::map<int64_t, uint8_t> kinds;
  lf::ScanTable(db.pager(), t, [&](const lf::ScannedRow& row) {
    const lf::ColumnSlice s = row.cracked.Slice(t.columns[col_k], col_k);
    const Value key = lf::DecodeValue(db.pager(), t.columns[id_k], *row.page,
                                      row.cracked.Slice(t.columns[id_k], id_k));
    // The slice offset counts from the start of the page, so the header byte is read straight from
    // the page view. The mask keeps the top two bits, which hold the kind. Null values and slices
    // shorter than the header get no entry, so the size of the map tells how many rows have a
    // complete one.
    if (s.present && s.length >= 12) kinds[key.i] = row.page->view().U8(s.offset + 3) & 0xC0;
  });
  return kinds;
}

TEST(NwindTest, LongValuesOnLvalPages) {
  auto db = OpenSample("nwind.mdb");
  const lf::TableDef& t = db->Table("Employees");
  const auto notes = LongValueKinds(*db, "Employees", "EmployeeID", "Notes");
  const auto photos = LongValueKinds(*db, "Employees", "EmployeeID", "Photo");
  ASSERT_EQ(notes.size(), 9u);
  // Pins down how the two values are stored before their contents are compared. Otherwise the test
  // could pass without ever reading a single-page or a chained value.
  EXPECT_EQ(notes.at(2), lf::long_value::kSinglePage);
  EXPECT_EQ(photos.at(3), lf::long_value::kChained);

  const auto rows = ReadRows(*db, "Employees");
  ASSERT_EQ(rows.size(), 9u);
  // Rows are taken by scan position here but by EmployeeID in the maps above; the test relies on
  // employees 2 and 3 being the second and third rows.
  const Value& note = rows[1][ColumnIndex(t, "Notes")];
  ASSERT_EQ(note.kind, Value::Kind::kText);
  EXPECT_EQ(note.s.size(), 448u);
  EXPECT_THAT(note.s, ::testing::StartsWith("Andrew received his BTS commercial in 1974"));
  EXPECT_THAT(note.s, ::testing::EndsWith("Pacific Rim Importers Association."));
  // A chained OLE value of about ten LVAL rows, byte-exact with another reader.
  const Value& photo = rows[2][ColumnIndex(t, "Photo")];
  ASSERT_EQ(photo.kind, Value::Kind::kBinary);
  EXPECT_EQ(photo.s.size(), 21722u);
  // The length is passed because the literal contains a zero byte; built from the bare literal,
  // the string would end after three bytes.
  EXPECT_EQ(photo.s.substr(0, 4), std::string("\x15\x1c\x2f\x00", 4));
  EXPECT_EQ(photo.s.substr(photo.s.size() - 4), std::string("\x5f\xad\x05\xfe", 4));
}

TEST(DefinitionTest, DefinitionOnTwoPages) {
  // testV1997 Table2: 89 columns, so its definition continues on a second page.
  auto db = OpenSample("testV1997.mdb");
  const lf::TableDef& t = db->Table("Table2");
  ASSERT_EQ(t.columns.size(), 89u);
  for (size_t k = 0; k < t.columns.size(); ++k) {
    // The index starts at 0 and the names at 1, so columns[88] must be column89. A column lost or
    // doubled at the page boundary would shift all later names.
    EXPECT_EQ(t.columns[k].name, "column" + std::to_string(k + 1));
  }
  EXPECT_EQ(t.columns[88].type, lf::col_type::kText);
  EXPECT_EQ(t.columns[88].length, 50);
  // Index names come last in the definition, on the continuation page.
  std::vector<std::string> names;
  for (const lf::LogicalIndex& li : t.indexes) names.push_back(li.name);
  // Sorted so that the order of the indexes in the definition does not matter; upper case sorts
  // first, which puts PrimaryKey at the front.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"PrimaryKey", "column10", "column14", "column75", "id"}));
}

TEST(DateTestTest, DatesTextAndInlineMemo) {
  auto db = OpenSample("DateTestDatabase.mdb");
  const auto rows = ReadRows(*db, "DateTest");
  ASSERT_EQ(rows.size(), 6u);
  auto text = [&](size_t r, size_t c) { return rows[r][c].AsText(); };
  // IDCol, DateTimeCol, DateCol, TimeCol, LongTextCol (memo), ShortTextCol.
  EXPECT_EQ(text(0, 1), "2021-12-02 00:00:00");
  EXPECT_EQ(text(1, 1), "9999-01-01 00:00:00");
  EXPECT_EQ(text(2, 1), "1898-01-01 00:00:00");
  EXPECT_EQ(text(2, 2), "1899-01-01 00:00:00");
  EXPECT_EQ(text(2, 3), "1900-01-01 00:00:00");
  EXPECT_EQ(text(3, 1), "0632-01-01 00:00:00");
  // Day 0 is 1899-12-30, so a date in the year 632 lies roughly 463000 days before it.
  EXPECT_LT(rows[3][1].d, -400000);  // pre-1900 dates are negative day numbers
  // Compressed Jet 4 text, in a text column and an inline memo.
  EXPECT_EQ(rows[0][4], Value::Text("Hello"));
  EXPECT_EQ(rows[0][5], Value::Text("Hello"));
  EXPECT_EQ(rows[1][5], Value::Text("Year 1999"));
  // This memo holds a real carriage return and line feed, while the next value holds backslashes
  // and letters that must come back unchanged.
  EXPECT_EQ(rows[5][4], Value::Text("New line\r\nin field"));
  EXPECT_EQ(rows[4][5], Value::Text("Escaped new line \\r\\n in field"));
}

struct OverflowCase {
  const char* file;
  const char* table;
  bool has_relocated;  // overflowTestV1997 was compacted: no pointer slots left
};

class OverflowTest : public ::testing::TestWithParam<OverflowCase> {};

// Each row is labelled by the start of its first non-null value, and the labels must come out as
// row1 to row7. A relocated row read where its bytes lie, instead of at its pointer, would break
// that order.
TEST_P(OverflowTest, RelocatedRowsReadInTheirLogicalPlace) {
  auto db = OpenSample(GetParam().file);
  const lf::TableDef& t = db->Table(GetParam().table);
  std::vector<std::string> order;
  int relocated = 0;
  db->Scan(t, [&](const lf::RowView& row) {
    const lf::RowId id = row.id();
    // page and row name the logical slot, data_page and data_row the slot that holds the bytes.
    // Both parts are compared because a row can also move within its page.
    if (id.page != id.data_page || id.row != id.data_row) ++relocated;
    for (const lf::Column& c : t.columns) {
      const Value v = row.Get(c);
      if (!v.IsNull()) {
        order.push_back(v.s.substr(0, 4));  // "rowN"
        // One label per row. A row with only nulls would add none and make the list too short.
        break;
      }
    }
  });
  EXPECT_EQ(relocated > 0, GetParam().has_relocated);
  EXPECT_EQ(order,
            (std::vector<std::string>{"row1", "row2", "row3", "row4", "row5", "row6", "row7"}));
}

INSTANTIATE_TEST_SUITE_P(Samples, OverflowTest,
                         ::testing::Values(OverflowCase{"overflowTestV1997.mdb", "Table1", false},
                                           OverflowCase{"overflowTestV2000.mdb", "Table1", true}));

// Header slots of the table's pages: live rows and overflow pointers, not
// deleted rows or relocated data.
struct SlotCounts {
  int rows = 0;
  int deleted = 0;
  int pointers = 0;
};

// Counts from the slot headers alone, without the scan, so that its result can serve as an
// independent check on the number of rows scanned.
SlotCounts CountSlots(const lf::Database& db, const lf::TableDef& t) {
  SlotCounts n;
  for (uint32_t number : lf::ReadUsageMap(db.pager(), t.usage_map)) {
    auto page = db.pager().Read(number);
    for (uint32_t r = 0; r < lf::RowCount(db.pager(), *page); ++r) {
      // The flag bits are compared as a whole value, not bit by bit. A slot marked only as
      // relocated therefore matches none of the tests below.
      const uint16_t flags = lf::ReadRowSlot(db.pager(), *page, r).entry & lf::row_flag::kFlagMask;
      if (flags == lf::row_flag::kDeleted) ++n.deleted;
      if (flags == lf::row_flag::kOverflow) ++n.pointers;
      // A pointer counts as a row because the scan delivers the moved row in its place; counting
      // the relocated data too would count that row twice. The total equals the scan only while
      // each pointer leads to a live row, since a pointer to a deleted one is skipped.
      if (flags == 0 || flags == lf::row_flag::kOverflow) ++n.rows;
    }
  }
  return n;
}

TEST(DeletedRowsTest, CatalogSkipsDeletedAndFollowsPointers) {
  // nwind's catalog has both deleted slots and overflow pointers.
  auto db = OpenSample("nwind.mdb");
  const lf::TableDef& t = db->Table("MSysObjects");
  const SlotCounts slots = CountSlots(*db, t);
  EXPECT_GT(slots.deleted, 0);
  EXPECT_EQ(slots.pointers, 27);
  int rows = 0, relocated = 0;
  // Keyed by where the bytes lie, so a relocated row delivered both through its pointer and at its
  // own slot would fail the insert.
  std::set<std::pair<uint32_t, uint16_t>> seen;
  db->Scan(t, [&](const lf::RowView& row) {
    ++rows;
    const lf::RowId id = row.id();
    // Comparing pages is enough here: the final check expects all 27 pointers to lead to a
    // different page.
    if (id.page != id.data_page) ++relocated;
    EXPECT_TRUE(seen.insert({id.data_page, id.data_row}).second) << "row data read twice";
  });
  EXPECT_EQ(rows, slots.rows);
  EXPECT_EQ(relocated, 27);
}

TEST(DeletedRowsTest, EverySampleTableScansItsHeaderSlots) {
  for (const char* file : {"nwind.mdb", "testV1997.mdb", "delTestV1997.mdb", "indexTestV1997.mdb",
                           "DateTestDatabase.mdb", "overflowTestV2000.mdb", "db-enc.mdb"}) {
    auto db = OpenSample(file);
    std::vector<std::string> names = db->TableNames();
    // TableNames leaves the system tables out, so the catalog is added by hand.
    names.emplace_back("MSysObjects");
    for (const std::string& name : names) {
      const lf::TableDef& t = db->Table(name);
      int rows = 0;
      db->Scan(t, [&](const lf::RowView&) { ++rows; });
      EXPECT_EQ(rows, CountSlots(*db, t).rows) << file << " " << name;
    }
  }
  auto db = OpenSample("delTestV1997.mdb");
  EXPECT_EQ(ReadRows(*db, "Table"), (std::vector<Row>{{Value::Text("z"), Value::Text("y")},
                                                      {Value::Text("v"), Value::Text("u")}}));
}

// Scans the table once, keeping ids and values, then reads each row again by its id and expects
// the same values. After that it tries ids that name no row of their own.
TEST(ReadRowTest, RereadsScannedRowsAndRefusesOtherSlots) {
  // nwind's catalog: plain rows, relocated rows, and a deleted slot (page 713 row 15).
  auto db = OpenSample("nwind.mdb");
  const lf::TableDef& t = db->Table("MSysObjects");
  std::vector<std::pair<lf::RowId, Row>> scanned;
  db->Scan(t, [&](const lf::RowView& row) {
    Row values;
    for (const lf::Column& c : t.columns) values.push_back(row.Get(c));
    scanned.emplace_back(row.id(), std::move(values));
  });
  int relocated = 0;
  for (const auto& [id, values] : scanned) {
    if (id.page != id.data_page) ++relocated;
    int visits = 0;
    db->ReadRow(t, id, [&](const lf::RowView& row) {
      // The expectations inside the callback would go unnoticed if it never ran, so the calls are
      // counted.
      ++visits;
      EXPECT_EQ(row.id(), id);
      for (size_t k = 0; k < t.columns.size(); ++k) EXPECT_EQ(row.Get(t.columns[k]), values[k]);
    });
    EXPECT_EQ(visits, 1);
  }
  EXPECT_EQ(relocated, 27);

  // Turns the outcome of a read into a code that can be compared. The value returned when nothing
  // is thrown must stay different from the codes expected below, or a successful read would pass
  // as the right error.
  auto code_of = [&](const lf::RowId& id) {
    try {
      db->ReadRow(t, id, [](const lf::RowView&) {});
    } catch (const lf::Error& e) {
      return e.code();
    }
    return lf::ErrorCode::kInvalidOperation;  // no error
  };
  // The relocated data read as if it were a row of its own, the pointer slot
  // read as data, and a deleted slot.
  for (const auto& [id, values] : scanned) {
    if (id.page == id.data_page) continue;
    // The fields of a RowId are page, row, data_page, data_row. Equal pairs claim that the row was
    // never moved, which is untrue for both slots of a relocated row. One such row is enough, so
    // the loop ends after the first.
    EXPECT_EQ(code_of({id.data_page, id.data_row, id.data_page, id.data_row}),
              lf::ErrorCode::kDataChanged);
    EXPECT_EQ(code_of({id.page, id.row, id.page, id.row}), lf::ErrorCode::kDataChanged);
    break;
  }
  EXPECT_EQ(code_of({713, 15, 713, 15}), lf::ErrorCode::kDataChanged);
  // A slot number beyond those on the page is reported as corruption, unlike an existing slot that
  // no longer holds the row.
  EXPECT_EQ(code_of({713, 200, 713, 200}), lf::ErrorCode::kCorrupt);
}

TEST(EncodedPagesTest, ReadLikePlainOnes) {
  auto db = OpenSample("db-enc.mdb");
  // Makes sure the sample really carries an encoding key; with plain pages the row check would
  // prove nothing about decoding.
  EXPECT_NE(db->pager().header().database_key, 0u);
  EXPECT_EQ(ReadRows(*db, "Table1"),
            (std::vector<Row>{{Value::Int(1), Value::Text("hello"), Value::Int(0)},
                              {Value::Int(2), Value::Text("world"), Value::Int(42)}}));
}

// The Jet 4 counterpart of the password-protected nwind file: after opening, the data itself must
// also read correctly.
TEST(PasswordFileTest, ReadsWithItsPassword) {
  auto db = OpenSample("password_data_V2003_with-password.mdb", "password");
  EXPECT_EQ(ReadRows(*db, "Table1"), (std::vector<Row>{{Value::Int(1), Value::Text("One")},
                                                       {Value::Int(2), Value::Text("Two")},
                                                       {Value::Int(3), Value::Text("Three")}}));
}

}  // namespace
}  // namespace lftest
