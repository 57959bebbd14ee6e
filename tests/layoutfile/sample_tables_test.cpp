// Every real sample: format, user tables, and a full scan of every table
// whose row count must match the count its definition stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "samples.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

// One parameter row. The names in tables must stand in the byte order that std::sort gives,
// because the format test sorts what it reads and compares the two vectors whole. Upper case comes
// before lower case, and '_' comes after the digits, so Table1_desc follows Table15_desc.
struct SampleCase {
  const char* file;
  const char* password;  // empty: none stored
  lf::JetVersion version;
  std::vector<std::string> tables;  // user tables, sorted
};

// Used for both the plain and the password-protected copy, so the two must list the same tables.
// The last name holds a non-ASCII letter, which also puts the decoding of catalog names to the
// test.
const std::vector<std::string> kNwindTables = {"Categories",    "Customers", "Employees",
                                               "Order Details", "Orders",    "Products",
                                               "Shippers",      "Suppliers", "Umsätze"};

// Failure messages name the file only, never its password.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file; }

class SampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, FormatAndUserTables) {
  const SampleCase& c = GetParam();
  auto db = OpenSample(c.file, c.password);
  EXPECT_EQ(db->version(), c.version);
  // Holds only if the file is a whole number of pages: a partial page at the end, whether dropped
  // or counted as full, would make the two sides differ.
  EXPECT_EQ(db->page_count() * db->format().page_size,
            std::filesystem::file_size(SamplePath(c.file)));
  std::vector<std::string> names = db->TableNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, c.tables);
  // System tables are not user tables but can be read by name.
  EXPECT_EQ(std::count(names.begin(), names.end(), "MSysObjects"), 0);
  // The lookup uses lower case but must give back the spelling stored in the catalog.
  EXPECT_EQ(db->Table("msysobjects").name, "MSysObjects");
}

TEST_P(SampleTest, EveryTableScansToItsStoredRowCount) {
  const SampleCase& c = GetParam();
  auto db = OpenSample(c.file, c.password);
  for (const std::string& name : db->TableNames()) {
    const lf::TableDef& t = db->Table(name);
    uint32_t rows = 0;
    db->Scan(t, [&](const lf::RowView& row) {
      ++rows;
      // The text is thrown away; the call is here to make every column of every row go through its
      // decoder. An exception from a value that cannot be decoded leaves the scan and fails the
      // test.
      for (const lf::Column& col : t.columns) (void)row.Get(col).AsText();
    });
    EXPECT_EQ(rows, t.num_rows) << c.file << " " << name;
  }
  // The catalog scans too (its stored count is not kept exact by the engine).
  uint32_t catalog_rows = 0;
  // Only a lower bound can be checked. It is strict because the catalog also lists system tables,
  // itself among them: with the nine user tables of nwind, at least ten rows must come back.
  db->Scan(db->Table("MSysObjects"), [&](const lf::RowView&) { ++catalog_rows; });
  EXPECT_GT(catalog_rows, db->TableNames().size());
}

TEST_P(SampleTest, TablesAreFoundIgnoringCase) {
  auto db = OpenSample(GetParam().file, GetParam().password);
  for (const std::string& name : db->TableNames()) {
    std::string upper;
    // Works byte by byte, and the cast keeps bytes above 0x7F from reaching toupper as negative
    // values. In the default C locale those bytes stay as they are, so only the ASCII letters
    // change case and the lookup need not fold accented ones.
    for (char ch : name)
      upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    EXPECT_EQ(db->Table(upper).name, name);
  }
  try {
    db->Table("NoSuchTable");
    ADD_FAILURE() << "found a table that does not exist";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kTableNotFound);
    EXPECT_THAT(e.text(), ::testing::HasSubstr("NoSuchTable"));
  }
}

// Each file runs through all the TEST_P bodies above, so a new sample needs only a new row here.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleTest,
    ::testing::Values(
        SampleCase{"nwind.mdb", "", lf::JetVersion::kJet3, kNwindTables},
        SampleCase{"nwind-pw.mdb", "Geheim97", lf::JetVersion::kJet3, kNwindTables},
        SampleCase{
            "testV1997.mdb", "", lf::JetVersion::kJet3, {"Table1", "Table2", "Table3", "Table4"}},
        SampleCase{"overflowTestV1997.mdb", "", lf::JetVersion::kJet3, {"Table1"}},
        SampleCase{"delTestV1997.mdb", "", lf::JetVersion::kJet3, {"Table"}},
        SampleCase{"indexTestV1997.mdb", "", lf::JetVersion::kJet3, {"Table1", "Table2", "Table3"}},
        SampleCase{"DateTestDatabase.mdb", "", lf::JetVersion::kJet4, {"DateTest"}},
        SampleCase{"overflowTestV2000.mdb", "", lf::JetVersion::kJet4, {"Table1"}},
        SampleCase{"db-enc.mdb", "", lf::JetVersion::kJet4, {"Table1"}},
        SampleCase{"password_data_V2003_with-password.mdb",
                   "password",
                   lf::JetVersion::kJet4,
                   {"Table1"}},
        SampleCase{"compIndexTestV2000.mdb", "", lf::JetVersion::kJet4, {"Table1"}},
        SampleCase{"testIndexCodesV1997.mdb",
                   "",
                   lf::JetVersion::kJet3,
                   {"Table1",           "Table10",          "Table10_desc",      "Table11",
                    "Table12",          "Table12_asc_desc", "Table12_desc_asc",  "Table12_desc_desc",
                    "Table13",          "Table13_desc",     "Table14",           "Table14_desc",
                    "Table15",          "Table15_desc",     "Table1_desc",       "Table2",
                    "Table2_desc",      "Table3",           "Table3_desc",       "Table4",
                    "Table4_desc",      "Table5",           "Table5_desc",       "Table6",
                    "Table6_desc",      "Table8",           "Table8_desc",       "Table9",
                    "Table9_desc"}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, and each name must
      // be unique. The extension is cut at the first dot and other characters become '_':
      // nwind-pw.mdb gives nwind_pw. Two files that differ only in extension or punctuation would
      // clash.
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

TEST(SampleFileTest, PasswordFilesNeedTheirPassword) {
  struct Case {
    const char* file;
    const char* password;
  };
  for (const Case& c : {Case{"nwind-pw.mdb", "Geheim97"},
                        Case{"password_data_V2003_with-password.mdb", "password"}}) {
    EXPECT_NO_THROW(OpenSample(c.file, c.password));
    // Each entry is wrong for both files. Besides the empty password there are variants that
    // differ only in letter case or by a trailing space, so a comparison that folds case or trims
    // would be noticed.
    for (const char* wrong : {"", "geheim97", "PASSWORD", "Geheim97 "}) {
      try {
        OpenSample(c.file, wrong);
        ADD_FAILURE() << c.file << " opened with a wrong password";
      } catch (const lf::Error& e) {
        EXPECT_EQ(e.code(), lf::ErrorCode::kWrongPassword);
        EXPECT_THAT(e.text(), ::testing::HasSubstr(c.file));
        // The message names the file, never the stored password.
        EXPECT_THAT(e.text(), ::testing::Not(::testing::HasSubstr("Geheim97")));
        // The closing quote matters: this sample's file name itself contains the word, and the
        // message has to name the file. Only a quoted password would match.
        EXPECT_THAT(e.text(), ::testing::Not(::testing::HasSubstr("password'")));
      }
    }
  }
}

// The refusal must come as an unsupported format, not as corruption or a wrong password, and its
// text must tell the user which formats can be read.
TEST(SampleFileTest, NewerFormatIsRefusedClearly) {
  try {
    OpenSample("ASampleDatabase.accdb");
    ADD_FAILURE() << "an ACE file opened";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kUnsupportedFormat);
    EXPECT_THAT(e.text(), ::testing::HasSubstr("ASampleDatabase.accdb"));
    EXPECT_THAT(e.text(), ::testing::HasSubstr("Jet 3 and Jet 4"));
  }
}

}  // namespace
}  // namespace lftest
