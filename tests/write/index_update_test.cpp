// Updating an indexed whole-number field keeps the index's leaf entries in
// step with the table, or refuses before anything is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_check.h"
#include "layoutfile/key_writer.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

using write_test::ReadAll;

struct TempDir : write_test::TempDir {
  TempDir() : write_test::TempDir("index") {}
  const fs::path& dir = path;
};

// Every index of the table walked and compared entry by entry with the rows.
void ExpectIndexMatchesTable(const std::string& path, const std::string& table_name) {
  auto db = Database::Open(path, OpenOptions{"2913"});
  const TableDef& t = db->Table(table_name);
  ASSERT_FALSE(t.real_indexes.empty());
  for (const IndexCheck& check : CheckIndexes(*db, t)) {
    EXPECT_TRUE(check.healthy()) << check.index << ": " << check.problems.front().what;
  }
}

mklayout::DatabaseSpec IndexedButtons(mklayout::Format format, size_t buttons) {
  std::vector<mklayout::Button> list;
  for (size_t i = 0; i < buttons; ++i) {
    // Keys 100, 110, 120, ... leave room between neighbours.
    list.push_back({"KP01Front^Desk1", "B" + std::to_string(i) + ".BTN",
                    static_cast<int32_t>(100 + 10 * i), 0, 0, 10, 10});
  }
  auto spec = mklayout::LayoutSpec(list, {}, format);
  for (auto& table : spec.tables) {
    if (table.name == "BUTTONTB") table.indexes.push_back({"keydata", {"keydata"}, {}, false, false});
  }
  return spec;
}

std::vector<std::pair<RowId, int64_t>> Keys(const Database& db) {
  const TableDef& t = db.Table("BUTTONTB");
  const Column* key = t.FindColumn("keydata");
  std::vector<std::pair<RowId, int64_t>> out;
  db.Scan(t, [&](const RowView& row) { out.emplace_back(row.id(), *row.Get(*key).AsInteger()); });
  return out;
}

class IndexedKeyWrite : public ::testing::TestWithParam<mklayout::Format> {};

TEST_P(IndexedKeyWrite, EntryThatKeepsItsPlaceIsRewrittenInPlace) {
  TempDir tmp;
  const fs::path file = tmp.dir / "indexed.kpx";
  mklayout::WriteFile(IndexedButtons(GetParam(), 40), file);
  const auto before = ReadAll(file);
  {
    auto db = Database::Open(file.string(), OpenOptions{"2913", false});
    auto keys = Keys(*db);
    // 100 -> 101 and 250 -> 255 stay between their neighbours.
    ApplyKeyChanges(*db, "BUTTONTB", "keydata",
                    {{keys[0].first, 100, 101}, {keys[15].first, 250, 255}});
  }
  const auto after = ReadAll(file);
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  EXPECT_GT(differing, 0u);
  EXPECT_LE(differing, 2u * (4 + 4));  // value bytes and index key bytes only
  ExpectIndexMatchesTable(file.string(), "BUTTONTB");
}

TEST_P(IndexedKeyWrite, EntryThatMovesIsTakenOutAndPutBackInOrder) {
  TempDir tmp;
  const fs::path file = tmp.dir / "indexed.kpx";
  mklayout::WriteFile(IndexedButtons(GetParam(), 40), file);
  {
    auto db = Database::Open(file.string(), OpenOptions{"2913", false});
    auto keys = Keys(*db);
    // The second change jumps over every entry to the front; the third to the end.
    ApplyKeyChanges(*db, "BUTTONTB", "keydata",
                    {{keys[0].first, 100, 101}, {keys[20].first, 300, 7}, {keys[3].first, 130, 999}});
  }
  ExpectIndexMatchesTable(file.string(), "BUTTONTB");
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexedKeyWrite,
                         ::testing::Values(mklayout::Format::kJet3, mklayout::Format::kJet4));

TEST(IndexedKeyWriteSamples, UniqueKeyOfARealEngineFile) {
  TempDir tmp;
  const fs::path file = tmp.dir / "nwind.mdb";
  fs::copy_file(fs::path(KPX_SAMPLES_DIR) / "nwind.mdb", file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  auto db = Database::Open(file.string(), OpenOptions{"", false});
  const TableDef& t = db->Table("Products");
  const Column* id = t.FindColumn("ProductID");
  RowId last{};
  int64_t max_id = 0;
  RowId second{};
  db->Scan(t, [&](const RowView& row) {
    const int64_t v = *row.Get(*id).AsInteger();
    if (v > max_id) {
      max_id = v;
      last = row.id();
    }
    if (v == 2) second = row.id();
  });
  // Onto a key the unique index already holds: refused.
  EXPECT_THROW(ApplyKeyChanges(*db, "Products", "ProductID", {{second, 2, 1}}), Error);
  // The highest key may grow: it stays the last entry of its index.
  ApplyKeyChanges(*db, "Products", "ProductID", {{last, max_id, max_id + 1000}});
  db.reset();
  ExpectIndexMatchesTable(file.string(), "Products");
}

}  // namespace
