// The engine reads generated files in the described order: pages in
// usage-map order, slots in order, relocated rows in their header's place.
#include <gtest/gtest.h>

#include <filesystem>

#include "cases.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "oracle_support.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/json_description.h"
#include "tools/mklayout/layout_fixture.h"

namespace mklayout::testing {
namespace {

namespace lf = layoutfile;

// Each parameter is one case from WriterCases(), and the fixture itself holds no state, so cases
// cannot influence one another.
class EngineReadbackTest : public ::testing::TestWithParam<NamedCase> {};

// Builds the description in memory, opens the bytes with the engine and compares rows in scan
// order. Neither side is sorted, so a file with the right rows in the wrong slots or pages still
// fails.
TEST_P(EngineReadbackTest, RowsComeBackInTheDescribedOrder) {
  const DatabaseSpec& spec = GetParam().spec;
  lf::OpenOptions open;
  open.password = spec.password;
  auto db = lf::Database::OpenBuffer(Build(spec), GetParam().name, open);
  std::vector<std::string> names;
  for (const TableSpec& t : spec.tables) names.push_back(t.name);
  // Compared as a list: a missing, extra or reordered table name fails.
  EXPECT_EQ(db->TableNames(), names);
  for (const TableSpec& t : spec.tables) {
    SCOPED_TRACE(t.name);
    const lf::TableDef& def = db->Table(t.name);
    // This has to stop the test, because the scan below indexes def.columns with positions taken
    // from t.columns.
    ASSERT_EQ(def.columns.size(), t.columns.size());
    std::vector<std::string> rows;
    db->Scan(def, [&](const lf::RowView& row) {
      nlohmann::json r = nlohmann::json::array();
      for (size_t c = 0; c < t.columns.size(); ++c) {
        r.push_back(Canonical(t.columns[c], row.Get(def.columns[c])));
      }
      rows.push_back(r.dump());
    });
    EXPECT_EQ(rows, CanonicalRows(t));
  }
}

// The case name becomes the test name suffix, so names must be unique and use only characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Cases, EngineReadbackTest, ::testing::ValuesIn(WriterCases()),
                         [](const auto& info) { return info.param.name; });

TEST(EngineReadbackTest, WrongPasswordIsRefused) {
  for (Format format : {Format::kJet3, Format::kJet4}) {
    lf::OpenOptions open;
    open.password = "0000";
    try {
      lf::Database::OpenBuffer(Build(LayoutSpec({}, {}, format)), "fixture", open);
      // Reached only when the open succeeds. Without it the test would pass silently for a format
      // that accepts the password.
      ADD_FAILURE() << "opened with a wrong password";
    } catch (const lf::Error& e) {
      EXPECT_EQ(e.code(), lf::ErrorCode::kWrongPassword);
    }
  }
}

}  // namespace
}  // namespace mklayout::testing

namespace mklayout::testing {
namespace {

TEST(EngineReadbackTest, Jet3TextUsesTheHeaderCodePage) {
  DatabaseSpec spec;
  spec.codepage = 1251;
  TableSpec t;
  t.name = "Text1251";
  t.columns = {{"word", ColumnType::kText, 20}};
  // In code page 1251 the letters А to я fill 0xC0 to 0xFF, but Ё and ё sit apart at 0xA8 and
  // 0xB8. The second word therefore catches a decoder that handles only the contiguous block.
  t.rows = {{lf::Value::Text("Привет")}, {lf::Value::Text("ёЁ")}};
  spec.tables = {t};
  auto db = lf::Database::OpenBuffer(Build(spec), "cp1251", {});
  EXPECT_EQ(db->code_page(), 1251);
  std::vector<std::string> words;
  const lf::TableDef& def = db->Table("Text1251");
  db->Scan(def, [&](const lf::RowView& row) { words.push_back(row.Get(def.columns[0]).s); });
  EXPECT_EQ(words, (std::vector<std::string>{"Привет", "ёЁ"}));
}

}  // namespace
}  // namespace mklayout::testing

namespace mklayout::testing {
namespace {

TEST(EngineReadbackTest, CommittedSamplesReadInTheDescribedOrder) {
  const std::filesystem::path dir = std::filesystem::path(KPX_SOURCE_DIR) / "examples";
  for (const char* name : {"sample", "clean"}) {
    SCOPED_TRACE(name);
    DatabaseSpec spec = LoadDescription(dir / (std::string(name) + ".json"));
    lf::OpenOptions open;
    open.password = spec.password;
    // Reads the committed file from disk instead of building it, so a .kpx whose rows no longer
    // agree with its description fails here.
    auto db = lf::Database::Open((dir / (std::string(name) + ".kpx")).string(), open);
    for (const TableSpec& t : spec.tables) {
      const lf::TableDef& def = db->Table(t.name);
      std::vector<std::string> rows;
      db->Scan(def, [&](const lf::RowView& row) {
        nlohmann::json r = nlohmann::json::array();
        for (size_t c = 0; c < t.columns.size(); ++c) {
          r.push_back(Canonical(t.columns[c], row.Get(def.columns[c])));
        }
        rows.push_back(r.dump());
      });
      EXPECT_EQ(rows, CanonicalRows(t)) << t.name;
    }
  }
}

}  // namespace
}  // namespace mklayout::testing
