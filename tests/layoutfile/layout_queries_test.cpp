// The typed layout queries on small layout files built in memory.
#include "layoutfile/queries/layout_queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layoutfile/error.h"
#include "layoutfile/key_writer.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "value_print.h"

namespace lftest {
namespace {

namespace lf = layoutfile;
using mklayout::Button;
using mklayout::Line;

// Each test builds a small database image from button and line rows, opens it through
// Database::OpenBuffer and compares what LayoutQueries returns with lists worked out by hand.
// Layout does the opening where nothing is written; tests that change keys open the image
// themselves with read_only off and write through ApplyKeyChanges. LayoutQueries is then either
// told of the write with NoteKeyWritten or left unaware of it, and the tests pin which queries
// must then fail. Results mostly pass through Column, which turns one field into a list of texts.
// The parameterized tests run once for each file format.
std::unique_ptr<lf::Database> Layout(const std::vector<Button>& buttons,
                                     const std::vector<Line>& lines = {},
                                     mklayout::Format format = mklayout::Format::kJet3) {
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  return lf::Database::OpenBuffer(mklayout::Build(mklayout::LayoutSpec(buttons, lines, format)),
                                  "test.kpx", options);
}

// Starts with MoveFirst, so a result whose cursor has already moved is still read whole. AsText
// lets number and text fields be compared alike: key -3 comes out as "-3". An empty result gives
// an empty list.
std::vector<std::string> Column(lf::Recordset rs, const std::string& field) {
  std::vector<std::string> out;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out.push_back(rs.Field(field).AsText());
  return out;
}

// The parameter is the file format. A test must hand GetParam() to the builder itself: Layout
// falls back to kJet3, so leaving it out would run the Jet 3 case twice and Jet 4 not at all.
class LayoutQueriesTest : public ::testing::TestWithParam<mklayout::Format> {};

TEST_P(LayoutQueriesTest, PageListIsDistinctIgnoringCaseWithoutReservedPages) {
  // Pâge and PÂGE differ only in case, accented letter included, and count as one page. The
  // expected list also lacks main, Main2 and Maintenance, so a name that merely begins with main
  // is dropped, while control is dropped only as a whole name: Controls stays.
  auto db = Layout({{"Pâge", "A", 7},
                    {"PÂGE", "B", 8},
                    {"main", "C", 9},
                    {"Main2", "D", 9},
                    {"Maintenance", "E", 9},
                    {"control", "F", 9},
                    {"Controls", "G", 9},
                    {"beta", "H", 9},
                    {"Alpha", "I", 9}},
                   {}, GetParam());
  lf::LayoutQueries q(*db);
  const lf::Recordset pages = q.PageList();
  // The result reports the table's spelling, pagename, while the lookup below asks for PageName;
  // field names match ignoring case.
  EXPECT_EQ(pages.FieldNames(), std::vector<std::string>{"pagename"});
  // Sorted ignoring case; each name as its first button spells it.
  EXPECT_EQ(Column(pages, "PageName"),
            (std::vector<std::string>{"Alpha", "beta", "Controls", "Pâge"}));
}

TEST_P(LayoutQueriesTest, InvalidButtons) {
  // Keys from 7 to 35 are valid, both ends included. The rows sit on each side of the limits: 6
  // and 36 are reported, 7 and 35 are not. A null key is not reported either, and key 0 on P2
  // belongs to another page.
  auto db = Layout({{"P1", "k36", 36},
                    {"P1", "ok7", 7},
                    {"P1", "ok35", 35},
                    {"P1", "k6", 6},
                    {"P1", "neg", -3},
                    {"p1", "pre_view.btn", 99},  // never invalid
                    {"P1", std::nullopt, 99},    // a null name never qualifies
                    {"P1", "nokey", std::nullopt},
                    {"P2", "other page", 0},
                    {"P1", "k0", 0}},
                   {}, GetParam());
  lf::LayoutQueries q(*db);
  // Ordered by key; the page matched ignoring case.
  EXPECT_EQ(Column(q.InvalidButtons("p1"), "buttonname"),
            (std::vector<std::string>{"neg", "k0", "k6", "k36"}));
  // An unknown page is an empty result, not an error.
  EXPECT_TRUE(q.InvalidButtons("no such page").Eof());
}

// The inspection takes the invalid buttons' keys without reading their rows:
// the same keys in the same order as InvalidButtons gives them, as they were
// read at open. Keys that are no whole numbers are read with their rows, so
// that they come out as the result holds them.
TEST_P(LayoutQueriesTest, InvalidKeysAreTheInvalidButtonsKeys) {
  const std::vector<Button> buttons = {{"P1", "k36", 36},
                                       {"P1", "ok7", 7},
                                       {"P1", "k6", 6},
                                       {"P1", "neg", -3},
                                       {"p1", "pre_view.btn", 99},
                                       {"P1", std::nullopt, 99},
                                       {"P1", "nokey", std::nullopt},
                                       {"P2", "other", 0},
                                       {"P1", "k0", 0},
                                       {"P1", "again36", 36}};
  const auto texts = [](const std::vector<lf::Value>& keys) {
    std::vector<std::string> out;
    for (const lf::Value& k : keys) out.push_back(k.AsText());
    return out;
  };
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  // ApplyKeyChanges writes to this database further down, so it cannot be opened the way Layout
  // does it.
  options.read_only = false;
  auto db = lf::Database::OpenBuffer(mklayout::Build(mklayout::LayoutSpec(buttons, {}, GetParam())),
                                     "test.kpx", options);
  lf::LayoutQueries q(*db);
  // One entry for each invalid button, not for each distinct key: k36 and again36 both give 36.
  // The order is numeric; sorted as text, 36 would come before 6.
  const std::vector<std::string> want{"-3", "0", "6", "36", "36"};
  EXPECT_EQ(Column(q.InvalidButtons("p1"), "keydata"), want);
  EXPECT_EQ(texts(q.InvalidKeys("p1")), want);
  EXPECT_TRUE(q.InvalidKeys("no such page").empty());
  // A key changed behind the queries: a result that reads the rows notices,
  // the keys read at open stay what the inspection saw.
  const lf::RowId k6 = q.InvalidButtons("P1").Records()[2].id;
  // Each change names the row, the key it holds and the new key. In the order -3, 0, 6 record 2 is
  // k6, which becomes 8. No NoteKeyWritten follows, so the next InvalidButtons has to throw.
  lf::ApplyKeyChanges(*db, "BUTTONTB", "keydata", {{k6, 6, 8}});
  EXPECT_THROW(q.InvalidButtons("P1"), lf::Error);
  EXPECT_EQ(texts(q.InvalidKeys("P1")), want);

  // keydata as Double: read with the rows.
  mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {}, GetParam());
  // Turns the built key column into doubles: the column type and every stored key change together.
  // Adding 0.5 makes each key fractional, so -3 becomes -2.5 and 6 becomes 6.5.
  for (mklayout::TableSpec& t : spec.tables) {
    if (t.name != "BUTTONTB") continue;
    for (size_t c = 0; c < t.columns.size(); ++c) {
      if (t.columns[c].name != "keydata") continue;
      t.columns[c].type = mklayout::ColumnType::kDouble;
      for (mklayout::Row& row : t.rows) {
        // The button nokey keeps its null key and so stays out of both results.
        if (row[c].IsNull()) continue;
        lf::Value d;
        d.kind = lf::Value::Kind::kDouble;
        d.d = static_cast<double>(*row[c].AsInteger()) + 0.5;
        row[c] = d;
      }
    }
  }
  auto doubles = lf::Database::OpenBuffer(mklayout::Build(spec), "test.kpx", options);
  lf::LayoutQueries dq(*doubles);
  // Serves as the expected list for InvalidKeys, so the test does not depend on how a double is
  // written as text. The five are -2.5, 0.5, 6.5 and 36.5 twice; ok7 becomes 7.5 and stays valid.
  const std::vector<std::string> halves = Column(dq.InvalidButtons("p1"), "keydata");
  EXPECT_EQ(halves.size(), 5u);  // 6.5 and 35.5 are outside 7..35 too
  EXPECT_EQ(texts(dq.InvalidKeys("p1")), halves);
}

TEST_P(LayoutQueriesTest, DuplicateKeys) {
  // Key 8 occurs twice and 9 three times. The two null keys are not duplicates of each other, and
  // 10 occurs once on P and once on Q, which does not count because only one page is looked at.
  auto db = Layout({{"P", "a", 9},
                    {"P", "b", 8},
                    {"P", "c", 9},
                    {"P", "d", std::nullopt},
                    {"P", "e", std::nullopt},
                    {"P", "f", 8},
                    {"P", "g", 9},
                    {"P", "h", 10},
                    {"Q", "i", 10}},
                   {}, GetParam());
  lf::LayoutQueries q(*db);
  lf::Recordset d = q.DuplicateKeys("P");
  EXPECT_THAT(d.FieldNames(), ::testing::ElementsAre("keydata", "KeyCount"));
  EXPECT_EQ(Column(d, "keydata"), (std::vector<std::string>{"8", "9"}));
  EXPECT_EQ(Column(d, "keycount"), (std::vector<std::string>{"2", "3"}));
}

// Small whole keys are counted, the others sorted: both kinds, mixed and on
// either side of the small range, come out in key order.
TEST_P(LayoutQueriesTest, DuplicateKeysInKeyOrderOverAnyRange) {
  std::vector<Button> buttons;
  // The keys 65 and 5 occur once and must be missing from the result; 9 occurs three times and the
  // rest twice.
  for (int key : {1000, 63, -3, 64, 0, 9, -70000, 63, 1000, 64, -3, 0, 9, 9, -70000, 65, 5}) {
    buttons.push_back({"P", "b" + std::to_string(buttons.size()), key});
  }
  auto db = Layout(buttons, {}, GetParam());
  lf::LayoutQueries q(*db);
  lf::Recordset d = q.DuplicateKeys("P");
  EXPECT_EQ(Column(d, "keydata"),
            (std::vector<std::string>{"-70000", "-3", "0", "9", "63", "64", "1000"}));
  EXPECT_EQ(Column(d, "keycount"), (std::vector<std::string>{"2", "2", "2", "3", "2", "2", "2"}));
}

TEST_P(LayoutQueriesTest, ButtonsByKeys) {
  auto db = Layout(
      {{"P", "a", 12}, {"P", "b", 8}, {"P", "c", std::nullopt}, {"P", "d", 30}, {"P", "e", 8}}, {},
      GetParam());
  lf::LayoutQueries q(*db);
  // Without an order the rows come as they were stored: b, d, e, although d has the larger key.
  EXPECT_EQ(
      Column(q.ButtonsByKeys("P", {8, 30}, lf::KeyMatch::kIn, lf::KeyOrder::kNone), "buttonname"),
      (std::vector<std::string>{"b", "d", "e"}));
  // A null key matches neither way, so c is missing even from kNotIn. The two buttons with key 8
  // keep their stored order, b before e.
  EXPECT_EQ(Column(q.ButtonsByKeys("P", {30}, lf::KeyMatch::kNotIn, lf::KeyOrder::kAscending),
                   "buttonname"),
            (std::vector<std::string>{"b", "e", "a"}));
  // Excluding nothing selects every button of the page that has a key; later tests use this form
  // to get them all.
  EXPECT_EQ(
      Column(q.ButtonsByKeys("P", {}, lf::KeyMatch::kNotIn, lf::KeyOrder::kNone), "buttonname"),
      (std::vector<std::string>{"a", "b", "d", "e"}));
}

TEST_P(LayoutQueriesTest, ResultsHoldTheFieldsAskedForAndStillSeeChangedKeys) {
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  options.read_only = false;
  auto db = lf::Database::OpenBuffer(
      mklayout::Build(mklayout::LayoutSpec({{"P", "a", 12}, {"P", "b", 8}},
                                           {{"P", 1, 2, 30}}, GetParam())),
      "test.kpx", options);
  lf::LayoutQueries q(*db);
  // The table's spelling, in the order asked for; the same list twice reads alike.
  for (int round = 0; round < 2; ++round) {
    constexpr std::string_view kFields[] = {"KEYDATA", "ButtonName"};
    lf::Recordset rs = q.ButtonsByKeys("P", {}, lf::KeyMatch::kNotIn, lf::KeyOrder::kAscending,
                                       kFields);
    EXPECT_THAT(rs.FieldNames(), ::testing::ElementsAre("keydata", "buttonname"));
    EXPECT_EQ(Column(rs, "buttonname"), (std::vector<std::string>{"b", "a"}));
    // The records themselves hold just the two requested values, so a field left out of the list
    // cannot be read afterwards.
    EXPECT_EQ(rs.Records().front().values.size(), 2u);
    EXPECT_THROW(rs.Field("X1"), lf::Error);
  }
  constexpr std::string_view kLength[] = {"xcnt"};
  EXPECT_EQ(Column(q.GraphicLines("P", kLength), "xcnt"), std::vector<std::string>{"30"});
  constexpr std::string_view kUnknown[] = {"X1", "nosuchfield"};
  try {
    // The unknown name is reported by the query call itself, before any row is read from a result.
    q.ButtonsByKeys("P", {}, lf::KeyMatch::kNotIn, lf::KeyOrder::kNone, kUnknown);
    ADD_FAILURE() << "an unknown field was accepted";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kFieldNotFound);
  }
  // A result without the key still notices a key changed behind the queries.
  const lf::RowId b = q.ButtonsByKeys("P", {8}, lf::KeyMatch::kIn, lf::KeyOrder::kNone)
                          .Records()
                          .front()
                          .id;
  // Changes b from 8 to 9 without a NoteKeyWritten, which makes the next query stale.
  lf::ApplyKeyChanges(*db, "BUTTONTB", "keydata", {{b, 8, 9}});
  constexpr std::string_view kName[] = {"buttonname"};
  try {
    q.ButtonsByKeys("P", {}, lf::KeyMatch::kNotIn, lf::KeyOrder::kNone, kName);
    ADD_FAILURE() << "a stale result opened";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kDataChanged);
  }
}

TEST_P(LayoutQueriesTest, GraphicLines) {
  // The third number of a line is what comes back as xcnt. The line on p belongs to P as well, so
  // 30 and 7 are returned in stored order.
  auto db = Layout({{"P", "a", 40}}, {{"P", 1, 2, 30}, {"Q", 3, 4, 5}, {"p", 5, 6, 7}}, GetParam());
  lf::LayoutQueries q(*db);
  EXPECT_EQ(Column(q.GraphicLines("P"), "xcnt"), (std::vector<std::string>{"30", "7"}));
  EXPECT_TRUE(q.GraphicLines("R").Eof());
}

TEST_P(LayoutQueriesTest, WrittenKeysAreNotedAndOthersReported) {
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  options.read_only = false;
  auto db = lf::Database::OpenBuffer(
      mklayout::Build(
          mklayout::LayoutSpec({{"P", "a", 40}, {"P", "b", 50}, {"P", "c", 7}}, {}, GetParam())),
      "test.kpx", options);
  lf::LayoutQueries q(*db);
  lf::Recordset bad = q.InvalidButtons("P");
  // Stops the test here on a wrong count, since records 0 and 1 are indexed next. They are a and
  // b, by keys 40 and 50.
  ASSERT_EQ(bad.RecordCount(), 2);
  const lf::RowId a = bad.Records()[0].id;
  const lf::RowId b = bad.Records()[1].id;

  lf::ApplyKeyChanges(*db, "BUTTONTB", "keydata", {{a, 40, 20}});
  // Must follow the write with the same row and key: it lets later queries accept the changed row
  // and use 20, which is valid, so a leaves the invalid buttons.
  q.NoteKeyWritten(a, 20);
  // A result opened before the write keeps what it read.
  EXPECT_EQ(bad.Field("keydata"), lf::Value::Int(40));
  EXPECT_EQ(Column(q.InvalidButtons("P"), "buttonname"), std::vector<std::string>{"b"});
  EXPECT_EQ(
      Column(q.ButtonsByKeys("P", {20}, lf::KeyMatch::kIn, lf::KeyOrder::kNone), "buttonname"),
      std::vector<std::string>{"a"});

  // A key changed without the queries knowing: the results would be stale.
  lf::ApplyKeyChanges(*db, "BUTTONTB", "keydata", {{b, 50, 8}});
  try {
    q.InvalidButtons("P");
    ADD_FAILURE() << "a stale result opened";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kDataChanged);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, LayoutQueriesTest,
                         ::testing::Values(mklayout::Format::kJet3, mklayout::Format::kJet4),
                         [](const auto& info) {
                           // This becomes the end of the test's name and must be unique, so
                           // another format needs a branch of its own.
                           return info.param == mklayout::Format::kJet3 ? "Jet3" : "Jet4";
                         });

TEST(LayoutQueriesErrorsTest, MissingTableOrField) {
  // A file with the line table but no button table.
  mklayout::DatabaseSpec spec = mklayout::LayoutSpec({}, {{"P", 1, 1, 1}});
  // The button table comes first in the spec. Opening the file and creating the queries still
  // succeed; only a query that needs the table fails, and GraphicLines goes on working.
  spec.tables.erase(spec.tables.begin());
  lf::OpenOptions options;
  options.password = mklayout::kLayoutPassword;
  auto db = lf::Database::OpenBuffer(mklayout::Build(spec), "nobuttons.kpx", options);
  lf::LayoutQueries q(*db);
  try {
    q.PageList();
    ADD_FAILURE() << "no error";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kTableNotFound);
    EXPECT_THAT(e.text(), ::testing::HasSubstr("BUTTONTB"));
  }
  EXPECT_EQ(q.GraphicLines("p").RecordCount(), 1);

  // A button table without its key field.
  mklayout::DatabaseSpec nokey = mklayout::LayoutSpec({{"P", "a", 7}}, {});
  auto& columns = nokey.tables[0].columns;
  // Column 2 is keydata. Only its name changes, so the data is intact and the lookup by name is
  // what fails.
  columns[2].name = "keycode";
  auto db2 = lf::Database::OpenBuffer(mklayout::Build(nokey), "nokey.kpx", options);
  lf::LayoutQueries q2(*db2);
  try {
    q2.InvalidButtons("P");
    ADD_FAILURE() << "no error";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kFieldNotFound);
    EXPECT_THAT(e.text(), ::testing::HasSubstr("keydata"));
  }
}

}  // namespace
}  // namespace lftest
