// Descriptions: what the JSON may say, and errors that name the key.
#include <gtest/gtest.h>

#include "tools/mklayout/builder.h"
#include "tools/mklayout/json_description.h"

namespace mklayout::testing {
namespace {

using Kind = layoutfile::Value::Kind;

// The columns shared by the short cases: a Long "a" and a Text "t" of at most 5 characters.
// Messages in the cases quote these names, so a change here affects them.
const std::string kColumns =
    R"("columns": [{"name": "a", "type": "Long"}, {"name": "t", "type": "Text", "size": 5}])";

// The extra text goes straight after the columns, still inside the table object, so it must be
// empty or start with a comma. Table(", \"rows\": [[1]]") adds rows to table T; a key of the
// database itself can't be added this way.
std::string Table(const std::string& extra) {
  return R"({"tables": [{"name": "T", )" + kColumns + extra + "}]}";
}

// Uses values that differ from the defaults where it can, so a key that is read but dropped shows
// up as a wrong field.
TEST(DescriptionTest, ReadsEveryField) {
  DatabaseSpec spec = ParseDescription(R"({
    "format": "jet4", "password": "pw", "encoded": true, "key": 305419896,
    "created": "2001-02-03T04:05:06", "comment": "x",
    "tables": [{"name": "T", "columns": [
        {"name": "b", "type": "Yes/No"}, {"name": "d", "type": "Date/Time"},
        {"name": "c", "type": "Currency"}, {"name": "t", "type": "Text", "size": 9, "nullable": false},
        {"name": "l", "type": "Long"}, {"name": "id", "type": "AutoNumber"}],
      "rows": [[true, "2024-05-01", 1.25, "x", null, 1]],
      "deleted": [[false, null, null, "y", 1, 2]],
      "relocated": [0],
      "indexes": [{"name": "i", "columns": ["l"], "ascending": false, "unique": true,
                   "fill": 0.5, "page_entries": 7}]}]})");
  EXPECT_EQ(spec.format, Format::kJet4);
  EXPECT_TRUE(spec.encoded);
  EXPECT_EQ(spec.key, 305419896u);
  // 2001-02-03 is day 36925 from 1899-12-30, and 04:05:06 is 14706 of the day's 86400 seconds.
  EXPECT_DOUBLE_EQ(spec.created, 36925 + (4 * 3600 + 5 * 60 + 6) / 86400.0);
  const TableSpec& t = spec.tables.at(0);
  EXPECT_EQ(t.columns.at(3).size, 9);
  EXPECT_FALSE(t.columns.at(3).nullable);
  // The column's type decides how a JSON value is read: the string becomes a date because its
  // column is Date/Time.
  EXPECT_EQ(t.rows.at(0).at(1).kind, Kind::kDateTime);
  EXPECT_DOUBLE_EQ(t.rows.at(0).at(1).d, 45413);
  EXPECT_EQ(t.rows.at(0).at(2).kind, Kind::kCurrency);
  // The number 1.25 is kept as a count of ten-thousandths, hence 12500.
  EXPECT_EQ(t.rows.at(0).at(2).i, 12500);
  EXPECT_TRUE(t.rows.at(0).at(4).IsNull());
  EXPECT_EQ(t.relocated, std::vector<size_t>{0});
  EXPECT_EQ(t.deleted.size(), 1u);
  // A single true or false is accepted for a one-column index and becomes a list of one.
  EXPECT_EQ(t.indexes.at(0).ascending, std::vector<bool>{false});
  EXPECT_TRUE(t.indexes.at(0).unique);
  EXPECT_DOUBLE_EQ(t.indexes.at(0).fill, 0.5);
  EXPECT_EQ(t.indexes.at(0).page_entries, 7u);
  // AutoNumber is not a column type of its own: it is read as Long with a flag set, while the
  // plain Long beside it keeps the flag clear.
  EXPECT_EQ(t.columns.at(5).type, ColumnType::kLong);
  EXPECT_TRUE(t.columns.at(5).autonumber);
  EXPECT_FALSE(t.columns.at(4).autonumber);
}

TEST(DescriptionTest, DefaultsAreJet3WithoutPasswordAndAFixedDate) {
  DatabaseSpec spec = ParseDescription(Table(""));
  EXPECT_EQ(spec.format, Format::kJet3);
  EXPECT_TRUE(spec.password.empty());
  EXPECT_FALSE(spec.encoded);
  EXPECT_EQ(spec.codepage, 1252);
  // The creation date is a constant and not the current time, so a description without one gives
  // the same result whenever it is read.
  EXPECT_EQ(spec.created, kDefaultCreated);
}

// A description that must be refused. Only part of the error is compared, so the rest of its
// wording can change freely.
struct BadCase {
  std::string json;
  std::string message;  // must appear in the error
};

// These mistakes are found while reading the JSON, before anything is built. The message starts
// with the path to the key, counting from zero: the second value of the first row is
// tables[0].rows[0][1]. Relocated rows count the same way, so [1] is refused for a table with a
// single row. Fill is tried on both sides of its range, 0 and 1.5, as 0 itself is not allowed.
TEST(DescriptionTest, MistakesAreErrorsNamingTheKey) {
  const std::vector<BadCase> cases = {
      {"[]", "must be an object"},
      {"{", "not valid JSON"},
      {R"({"tables": [], "colour": 1})", "colour: unknown key"},
      {R"({"format": "jet5", "tables": []})", "format: must be"},
      {R"({"password": 2913, "tables": []})", "password: must be a string"},
      {R"({"encoded": "yes", "tables": []})", "encoded: must be true or false"},
      {R"({"key": 5, "tables": []})", "key: applies only with"},
      {R"({"created": "yesterday", "tables": []})", "created: must be a date"},
      {R"({"tables": {}})", "tables: must be an array"},
      {Table(R"(, "rowz": [])"), "tables[0].rowz: unknown key"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Float"}]}]})",
       "tables[0].columns[0].type: unknown type \"Float\""},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Long", "size": 4}]}]})",
       "tables[0].columns[0].size: applies only to Text"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Text", "size": 300}]}]})",
       "tables[0].columns[0].size: must be between 1 and 255"},
      {R"({"tables": [{"name": "T", "columns": [{"type": "Long"}]}]})",
       "tables[0].columns[0].name: is required"},
      {Table(R"(, "rows": [[1]])"), "tables[0].rows[0]: has 1 values for 2 columns"},
      {Table(R"(, "rows": [["1", "x"]])"),
       "tables[0].rows[0][0]: column \"a\" needs a whole number"},
      {Table(R"(, "rows": [[1, 2]])"), "tables[0].rows[0][1]: column \"t\" needs a string"},
      {Table(R"(, "rows": [[1, "x"]], "relocated": [1])"), "tables[0].relocated: must hold"},
      {Table(R"(, "indexes": [{"name": "i"}])"), "tables[0].indexes[0].columns: must be"},
      {Table(R"(, "indexes": [{"name": "i", "columns": ["a"], "asc": true}])"),
       "tables[0].indexes[0].asc: unknown key"},
      {Table(R"(, "indexes": [{"name": "i", "columns": ["a"], "fill": 0}])"),
       "tables[0].indexes[0].fill: must be a number above 0"},
      {Table(R"(, "indexes": [{"name": "i", "columns": ["a"], "fill": 1.5}])"),
       "tables[0].indexes[0].fill: must be a number above 0"},
      {Table(R"(, "indexes": [{"name": "i", "columns": ["a"], "page_entries": -1}])"),
       "tables[0].indexes[0].page_entries: must be between"},
  };
  for (const BadCase& c : cases) {
    try {
      // Reaching the line after this call means the description was accepted. ADD_FAILURE records
      // that without throwing, so the remaining cases still run. Only Error is caught; another
      // exception type would end the test as a failure.
      ParseDescription(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << "for " << c.json << "\n got: " << e.what();
    }
  }
}

// Values the columns cannot hold are refused when the file is built.
TEST(DescriptionTest, ValuesOutsideTheColumnAreBuildErrors) {
  // Each description here is well-formed, and the fault lies in what it asks for: 40000 is above
  // Integer's 32767, "abcd" has 4 characters for a size of 3, and the password has 21. Names are
  // compared without regard to case, so "a" and "A" collide, as do the tables "T" and "t".
  const std::vector<BadCase> cases = {
      {R"({"tables": [{"name": "T", "columns": [{"name": "i", "type": "Integer"}], "rows": [[40000]]}]})",
       "does not fit Integer column \"i\""},
      {R"({"tables": [{"name": "T", "columns": [{"name": "b", "type": "Byte"}], "rows": [[-1]]}]})",
       "does not fit Byte"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "t", "type": "Text", "size": 3}], "rows": [["abcd"]]}]})",
       "longer than 3 characters"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "t", "type": "Text", "nullable": false}], "rows": [[null]]}]})",
       "does not take null"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "b", "type": "Yes/No"}], "rows": [[null]]}]})",
       "cannot be null"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "t", "type": "Text"}], "rows": [["€"]]}], "codepage": 437})",
       "code page 437"},
      {R"({"password": "123456789012345678901", "tables": []})", "password is longer than 20"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Long"}, {"name": "A", "type": "Long"}]}]})",
       "column \"A\" appears twice"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Long"}]}, {"name": "t", "columns": [{"name": "a", "type": "Long"}]}]})",
       "table \"t\" appears twice"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Long", "compressed": true}]}]})",
       "only Text and Memo can be compressed"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Long"}], "indexes": [{"name": "i", "columns": ["b"]}]}]})",
       "no column \"b\""},
      {R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "AutoNumber"}], "rows": [[null]]}]})",
       "AutoNumber column \"a\" has a null"},
  };
  for (const BadCase& c : cases) {
    try {
      // Reading and building share one try block and throw the same type, so the expected text is
      // what tells a build error from a description refused too early.
      Build(ParseDescription(c.json));
      ADD_FAILURE() << "built: " << c.json;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << "for " << c.json << "\n got: " << e.what();
    }
  }
}

}  // namespace
}  // namespace mklayout::testing
