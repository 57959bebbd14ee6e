// Files whose keydata index must outgrow its inline usage map: kpx-mklayout
// --spread-pages puts the layout tables' pages low and a spread table's
// index far past them, as in a file edited for years. kpxcheck repair must
// then turn keydata's map into a reference map that lists exactly the
// tree's pages, the free-page map must count every page the file grew by
// as used, and both readers must read the repaired file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "layoutfile/database.h"
#include "layoutfile/index_check.h"
#include "layoutfile/queries/schema.h"
#include "layoutfile/table/usage_map.h"
#include "index_shape.h"
#include "oracle_support.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "tools/mklayout/synthetic.h"

namespace mklayout::testing {
namespace {

namespace fs = std::filesystem;
namespace lf = layoutfile;

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct MapRow {
  uint8_t type;
  size_t size;
  std::vector<uint32_t> pages;
};

// keydata's usage map as stored.
MapRow KeydataMap(const lf::Database& db) {
  const lf::TableDef& t = db.Table(std::string(lf::schema::kButtonTable));
  const lf::Column& keydata = *t.FindColumn(lf::schema::kKeyData);
  for (const lf::RealIndex& ri : t.real_indexes) {
    if (ri.columns.size() != 1 || ri.columns[0].column_number != keydata.number) continue;
    const std::vector<uint8_t> row = lf::ReadPointedRow(db.pager(), ri.usage_map, "usage map");
    return {row.at(0), row.size(), lf::ReadUsageMap(db.pager(), ri.usage_map)};
  }
  ADD_FAILURE() << "no keydata index";
  return {};
}

// Pages the free-page map (page 1, row 0) marks free, and the end of its range.
std::pair<std::set<uint32_t>, uint64_t> FreePages(const lf::Database& db) {
  const std::vector<uint8_t> row =
      lf::ReadPointedRow(db.pager(), lf::MakePgRow(lf::usage_map::kGlobalMapPage, 0), "free map");
  EXPECT_EQ(row.at(0), lf::usage_map::kInline);
  const uint32_t start = row[1] | row[2] << 8 | row[3] << 16 | static_cast<uint32_t>(row[4]) << 24;
  const auto bits = lf::InlineMapBits(row, 0, static_cast<uint32_t>(row.size()));
  std::set<uint32_t> free;
  lf::ForEachMapBit(bits, start, [&](uint64_t p) { free.insert(static_cast<uint32_t>(p)); });
  return {free, start + bits.size() * 8};
}

// --spread-pages: the layout tables first, then SPREADTB's index over at
// least that many pages, so that keydata's pages sit low and the file ends
// far past their inline map's reach; page 1's map still covers the end.
// The program writes what the library builds.
TEST(MapGrowthTest, SpreadFileHasKeydataLowAndEndsFarPastIt) {
  const fs::path dir = MakeTempDir("spread");
  for (const auto& [format, spread, flag] :
       {std::tuple{Format::kJet3, 1100, "jet3"}, std::tuple{Format::kJet4, 600, "jet4"}}) {
    SCOPED_TRACE(flag);
    SyntheticOptions o{40, 10, 0.1, 2, format};
    o.index_keydata = true;
    o.spread_pages = spread;
    const DatabaseSpec spec = SyntheticLayout(o);
    ASSERT_EQ(spec.tables.back().name, kSpreadTable);
    const fs::path file = dir / "spread.kpx";
    const CommandResult made = RunCommand(
        std::string(KPX_MKLAYOUT) + " --synthetic --pages 40 --buttons-per-page 10 --fault-rate 0.1" +
        " --seed 2 --format " + flag + " --index-keydata --spread-pages " + std::to_string(spread) +
        " " + file.string());
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(ReadBytes(file) == Build(spec));

    auto db = lf::Database::Open(file.string(), lf::OpenOptions{kLayoutPassword});
    const MapRow keydata = KeydataMap(*db);
    const uint32_t count = db->pager().page_count();
    EXPECT_EQ(keydata.type, lf::usage_map::kInline);
    EXPECT_GT(count, keydata.pages.back() + (keydata.size - lf::usage_map::kInlineHeader) * 8);
    const lf::TableDef& t = db->Table(std::string(kSpreadTable));
    const std::vector<uint32_t> spread_pages = lf::ReadUsageMap(db->pager(), t.real_indexes[0].usage_map);
    EXPECT_GE(spread_pages.size(), static_cast<size_t>(spread));
    EXPECT_GT(spread_pages.front(), keydata.pages.back());
    for (const lf::IndexCheck& check : lf::CheckIndexes(*db, t)) EXPECT_TRUE(check.healthy());
    const auto [free, range_end] = FreePages(*db);
    EXPECT_GT(range_end, count);
    EXPECT_TRUE(free.empty() || *free.begin() >= count);
    EXPECT_EQ(Sorted(MdbToolsRows(file, spec.tables.back())),
              Sorted(CanonicalRows(spec.tables.back(), true)));
  }
  fs::remove_all(dir);
}

struct GrowthCase {
  Format format;
  int spread_pages;  // past the inline map's reach from keydata's pages
  std::vector<std::string> grouping;
};

TEST(MapGrowthTest, RepairTurnsKeydataMapIntoAReferenceMapAndEveryMapStaysExact) {
  const fs::path dir = MakeTempDir("map-growth");
  const std::vector<GrowthCase> cases = {
      {Format::kJet3, 1100, {}},
      {Format::kJet3, 1100, {"--commit-every", "1"}},
      {Format::kJet4, 600, {}},
      {Format::kJet4, 600, {"--commit-every", "1"}},
  };
  std::vector<uint8_t> ungrouped;
  for (const GrowthCase& c : cases) {
    const std::string name = std::string(c.format == Format::kJet3 ? "Jet3" : "Jet4") +
                             (c.grouping.empty() ? "" : " --commit-every 1");
    SCOPED_TRACE(name);
    SyntheticOptions o{80, 10, 0.3, 5, c.format};
    o.index_keydata = true;
    o.spread_pages = c.spread_pages;
    const DatabaseSpec spec = SyntheticLayout(o);
    const fs::path file = dir / "spread.kpx";
    WriteFile(spec, file);
    const lf::OpenOptions open{kLayoutPassword};
    uint32_t pages_before = 0;
    size_t row_size = 0;
    {
      auto db = lf::Database::Open(file.string(), open);
      const MapRow map = KeydataMap(*db);
      ASSERT_EQ(map.type, lf::usage_map::kInline);
      row_size = map.size;
      pages_before = db->pager().page_count();
      // The file is what it claims: it reaches far past keydata's map.
      ASSERT_GT(pages_before, map.pages.front() + (map.size - lf::usage_map::kInlineHeader) * 8);
    }

    std::string command = std::string(KPXCHECK) + " repair";
    for (const std::string& a : c.grouping) command += " " + a;
    const CommandResult repair = RunCommand(command + " " + file.string());
    EXPECT_NE(repair.status, 2) << repair.err;
    EXPECT_EQ(repair.out.find("could not"), std::string::npos) << repair.out;
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
    EXPECT_EQ(RunCommand(std::string(KPXCHECK) + " check " + file.string()).status, 0);

    {
      auto db = lf::Database::Open(file.string(), open);
      const MapRow map = KeydataMap(*db);
      EXPECT_EQ(map.type, lf::usage_map::kReference);
      EXPECT_EQ(map.size, row_size) << "the row keeps its length";
      const uint32_t count = db->pager().page_count();
      EXPECT_GT(count, pages_before);
      for (const std::string& table : db->TableNames()) {
        for (const lf::IndexCheck& check : lf::CheckIndexes(*db, db->Table(table))) {
          EXPECT_TRUE(check.healthy()) << table << " / " << check.index << ": "
                                       << check.problems.front().what;
        }
      }
      // No page that holds anything is free, and the range reaches past the end.
      const auto [free, range_end] = FreePages(*db);
      EXPECT_GT(range_end, count);
      for (uint32_t p = lf::usage_map::kGlobalMapPage + 1; p < count; ++p) {
        const uint8_t type = db->pager().Read(p)->bytes[0];
        if (type >= lf::page_type::kData && type <= lf::page_type::kUsageBitmap) {
          EXPECT_FALSE(free.count(p)) << "page " << p << " of type " << int(type);
        }
      }
    }
    // The maps list exactly the trees' pages, and the trees keep their shape.
    for (const IndexShape& s : MeasureIndexes(ReadBytes(file), kLayoutPassword)) {
      EXPECT_TRUE(s.usage_map_exact) << s.where;
      EXPECT_TRUE(s.sorted && s.chains_linked && s.node_keys_match) << s.where;
    }
    // Both readers read the repaired file: the spread table as written,
    // the buttons all there.
    const TableSpec& spread = spec.tables.back();
    EXPECT_EQ(Sorted(MdbToolsRows(file, spread)), Sorted(CanonicalRows(spread, true)));
    EXPECT_EQ(MdbExportRowCount(file, spec.tables[0].name), spec.tables[0].rows.size());
    if (HaveMdbReader()) {
      EXPECT_EQ(MdbReaderRows(file, spread, spec.password), CanonicalRows(spread));
      EXPECT_EQ(MdbReaderRows(file, spec.tables[1], spec.password), CanonicalRows(spec.tables[1]));
    }
    // However the commits are grouped, the same bytes.
    if (c.grouping.empty()) {
      ungrouped = ReadBytes(file);
    } else {
      EXPECT_TRUE(ReadBytes(file) == ungrouped);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mklayout::testing
