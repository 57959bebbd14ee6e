// Every generated file must read back, table by table and row by row, in
// both independent readers.
#include <gtest/gtest.h>

#include <filesystem>

#include "cases.h"
#include "oracle_support.h"
#include "tools/mklayout/builder.h"

namespace mklayout::testing {
namespace {

namespace fs = std::filesystem;

class WriterOracleTest : public ::testing::TestWithParam<NamedCase> {
 protected:
  void SetUp() override { dir_ = MakeTempDir("oracle"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::vector<std::string> Names(const DatabaseSpec& spec) {
  std::vector<std::string> names;
  for (const TableSpec& t : spec.tables) names.push_back(t.name);
  return names;
}

TEST_P(WriterOracleTest, BothReadersReturnTheDescribedRows) {
  const DatabaseSpec& spec = GetParam().spec;
  fs::path file = dir_ / "case.kpx";
  WriteFile(spec, file);

  EXPECT_EQ(MdbToolsTables(file), Names(spec));
  // mdbtools 1.0.0 reads 0x4000/0x8000 the wrong way round, so relocated
  // rows come out elsewhere: compare as multisets.
  for (const TableSpec& t : spec.tables) {
    SCOPED_TRACE("mdbtools, table " + t.name);
    EXPECT_EQ(Sorted(MdbToolsRows(file, t)), Sorted(CanonicalRows(t, /*empty_text_is_null=*/true)));
    EXPECT_EQ(MdbExportRowCount(file, t.name), t.rows.size());
  }
  if (!HaveMdbReader()) GTEST_SKIP() << "tests/oracle is not installed (scripts/install-deps.sh)";
  EXPECT_EQ(MdbReaderTables(file, spec.password), Names(spec));
  for (const TableSpec& t : spec.tables) {
    SCOPED_TRACE("mdb-reader, table " + t.name);
    EXPECT_EQ(Sorted(MdbReaderRows(file, t, spec.password)), Sorted(CanonicalRows(t)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterOracleTest, ::testing::ValuesIn(WriterCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WriterIndexSchemaTest, MdbSchemaListsTheIndexes) {
  for (const NamedCase& c : WriterCases()) {
    if (c.name.find("IndexesRelocatedDeleted") == std::string::npos) continue;
    SCOPED_TRACE(c.name);
    fs::path dir = MakeTempDir("schema");
    WriteFile(c.spec, dir / "idx.kpx");
    CommandResult r =
        RunCommand("mdb-schema --indexes '" + (dir / "idx.kpx").string() + "' postgres");
    fs::remove_all(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"buttontb_keydata_idx\" ON \"buttontb\" (\"keydata\")"),
              std::string::npos)
        << r.out;
    // The postgres backend lowercases names and leaves out DESC.
    EXPECT_NE(r.out.find("\"buttontb_coords_idx\" ON \"buttontb\" (\"x1\", \"y1\")"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"buttontb_page_key_idx\" ON \"buttontb\" (\"pagename\", \"keydata\")"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("PRIMARY KEY (\"id\")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"ids_small_desc_idx\" ON \"ids\" (\"small\")"), std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace mklayout::testing

namespace mklayout::testing {
namespace {

// Jet 3 text is stored in the code page the header names; mdbtools decodes
// with it (mdb-reader always assumes 1252, so it is left out here).
TEST(WriterCodePageTest, Jet3TextUsesTheHeaderCodePage) {
  DatabaseSpec spec;
  spec.codepage = 1251;
  TableSpec t;
  t.name = "Text1251";
  t.columns = {{"word", ColumnType::kText, 20}, {"memo", ColumnType::kMemo}};
  t.rows = {
      {layoutfile::Value::Text("Привет"), layoutfile::Value::Text(std::string(40, 'z') + "жжж")},
      {layoutfile::Value::Text("ёЁ"), layoutfile::Value::Null()}};
  spec.tables = {t};
  fs::path dir = MakeTempDir("codepage");
  WriteFile(spec, dir / "cp.kpx");
  EXPECT_EQ(Sorted(MdbToolsRows(dir / "cp.kpx", t)), Sorted(CanonicalRows(t)));
  fs::remove_all(dir);
  spec.codepage = 1252;
  EXPECT_THROW(Build(spec), Error) << "Cyrillic has no bytes in 1252";
}

}  // namespace
}  // namespace mklayout::testing
