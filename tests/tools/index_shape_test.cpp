// Index trees as the real engine shapes them, measured in engine-written
// files, and the same measures on trees the builder writes.
#include "index_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "layoutfile/database.h"
#include "layoutfile/queries/schema.h"
#include "oracle_support.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "tools/mklayout/synthetic.h"

namespace mklayout::testing {
namespace {

namespace lf = layoutfile;

// A failed open is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller then goes on with an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What every tree in these files shows, whoever wrote it.
void ExpectEngineShape(const IndexShape& s, bool built_here) {
  SCOPED_TRACE(s.where);
  EXPECT_TRUE(s.sorted);
  EXPECT_TRUE(s.chains_linked);
  EXPECT_TRUE(s.node_keys_match);
  EXPECT_TRUE(s.usage_map_exact);
  EXPECT_EQ(s.leaves_with_tail, 0u);
  EXPECT_EQ(s.prefix_too_long, 0u);
  // Each entry leads to one child and the tail to one more, so a node with 5 entries must have 6
  // children. A tree with a single leaf has no nodes and skips this loop.
  for (const NodeShape& n : s.nodes) {
    SCOPED_TRACE("node page " + std::to_string(n.page));
    EXPECT_TRUE(n.tail_is_last_child);
    EXPECT_EQ(n.entries + 1, n.children);
  }
  if (built_here) {
    // Every page is as the engine leaves it when it closes it; real files
    // also hold pages whose entries changed afterwards.
    EXPECT_EQ(s.prefix_as_closed, s.pages);
  }
}

struct Sample {
  const char* dir;
  const char* file;
  size_t multi_page_trees;  // trees with a node page
};

// Sets the reference the builder is held to. The same shape checks run on engine-written files and
// on built ones, except for the prefix rule, which here only has to hold for more than nine pages
// in ten.
TEST(IndexShapeTest, RealTreesReachTheLastChildOfANodeOnlyThroughItsTail) {
  const std::vector<Sample> samples = {
      {KPX_SAMPLES_DIR, "nwind.mdb", 17},
      {KPX_INDEX_SAMPLES_DIR, "testIndexCodesV1997.mdb", 8},
      {KPX_INDEX_SAMPLES_DIR, "compIndexTestV2000.mdb", 1},
  };
  // Summed over the three files, unlike the counters inside the loop. The final check asks for
  // more than three quarters in whole numbers: 66 of 78 gives 264 against 234.
  size_t closed_leaves = 0, full_leaves = 0;
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.file);
    auto shapes = MeasureIndexes(ReadFile(std::string(sample.dir) + "/" + sample.file));
    // Reset for each file, so one file cannot make up for another. The 90 % test avoids division:
    // of 50 pages, 46 pass (460 > 450) and 45 do not.
    size_t multi = 0, prefix_pages = 0, as_closed = 0, pages = 0;
    for (const IndexShape& s : shapes) {
      ExpectEngineShape(s, false);
      if (!s.nodes.empty()) ++multi;
      EXPECT_LE(s.depth, 2);  // no real sample is deeper
      // Leaves out the last leaf, which holds whatever remained. Writing i + 1 < size() instead of
      // subtracting also keeps an empty list from wrapping around.
      for (size_t i = 0; i + 1 < s.leaf_fill.size(); ++i) {
        ++closed_leaves;
        if (s.leaf_fill[i] > 0.97) ++full_leaves;
      }
      prefix_pages += s.pages_with_prefix;
      as_closed += s.prefix_as_closed;
      pages += s.pages;
    }
    EXPECT_EQ(multi, sample.multi_page_trees);
    // Most pages follow the closed-page prefix rule.
    EXPECT_GT(as_closed * 10, pages * 9);
    // Without any prefix in the file the rule above could hold trivially, with 0 expected and 0
    // found.
    EXPECT_GT(prefix_pages, 0u);
  }
  // Most leaves that are not the last of their tree are full (measured:
  // 66 of 78 above 97 %; the rest are trees that grew by inserts).
  EXPECT_GT(full_leaves * 4, closed_leaves * 3);
}

// Puts the index on table 0 of the synthetic layout, the button table. The layout also brings its
// own password, which callers must pass on when they open the built bytes.
DatabaseSpec Buttons(Format format, int pages, IndexSpec index) {
  SyntheticOptions o;
  o.pages = pages;
  o.format = format;
  DatabaseSpec spec = SyntheticLayout(o);
  spec.tables[0].indexes.push_back(std::move(index));
  return spec;
}

// Columns without an entry in `ascending` sort upwards, so the default empty list makes the whole
// key ascending.
IndexSpec KeyIndex(std::vector<std::string> columns, std::vector<bool> ascending = {}) {
  IndexSpec i;
  i.name = "idx";
  i.columns = std::move(columns);
  i.ascending = std::move(ascending);
  return i;
}

struct TreeCase {
  std::string name;
  Format format;
  int pages;
  IndexSpec index;
  int depth;
};

TEST(IndexShapeTest, BuiltTreesHaveTheEngineShape) {
  IndexSpec three = KeyIndex({"keydata"});
  // The limit counts entries, and the tail adds a child to each node: 30 leaves at 6 children need
  // 5 nodes, and those need a root above them, which makes depth 3.
  three.page_entries = 5;  // 30 leaves, 5 nodes of 6 children, a root
  // Mixes a descending first column with an ascending second one.
  IndexSpec half = KeyIndex({"keydata", "X1"}, {false, true});
  half.fill = 0.5;
  const std::vector<TreeCase> cases = {
      {"one leaf", Format::kJet3, 4, KeyIndex({"keydata"}), 1},
      {"jet3 two levels", Format::kJet3, 200, KeyIndex({"keydata"}), 2},
      {"jet4 two levels", Format::kJet4, 300, KeyIndex({"keydata"}), 2},
      {"jet3 three levels", Format::kJet3, 4, three, 3},
      {"jet4 three levels", Format::kJet4, 4, three, 3},
      {"half-full composite", Format::kJet4, 200, half, 2},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseSpec spec = Buttons(c.format, c.pages, c.index);
    auto shapes = MeasureIndexes(Build(spec), spec.password);
    // Must stop the test, since shapes[0] is read next.
    ASSERT_EQ(shapes.size(), 1u);
    const IndexShape& s = shapes[0];
    EXPECT_EQ(s.depth, c.depth);
    EXPECT_EQ(s.entries, spec.tables[0].rows.size());
    // A reduced fill is checked as an upper bound: at 0.5 no leaf may use more than half of its
    // entry space. The engine's shape is not asked of such a tree; its depth and entry count are
    // already checked above.
    if (c.index.fill < 1) {
      for (double f : s.leaf_fill) EXPECT_LE(f, c.index.fill);
      continue;
    }
    ExpectEngineShape(s, true);
    if (c.depth > 1) {
      EXPECT_GT(s.pages_with_prefix, 0u);
    }
    // 0 means that no entry limit was set. With a limit, pages close by count and may be mostly
    // empty, so the fill test would not apply.
    if (c.index.page_entries == 0) {
      // Full leaves, but for the last two: what is left at the end, and the
      // last entry on a page of its own when the rest would need a prefix.
      for (size_t i = 0; i + 2 < s.leaf_fill.size(); ++i) EXPECT_GT(s.leaf_fill[i], 0.97) << i;
    }
  }
}

TEST(IndexShapeTest, PrimaryKeyOnAnAutoNumberColumn) {
  for (Format format : {Format::kJet3, Format::kJet4}) {
    DatabaseSpec spec;
    spec.format = format;
    TableSpec t;
    t.name = "T";
    ColumnSpec id{"ID", ColumnType::kLong};
    id.autonumber = true;
    t.columns = {id, {"n", ColumnType::kInteger}};
    // An entry takes 9 bytes before any prefix: a flag, 4 key bytes and 4 bytes of row address.
    // 900 of them make 8100 bytes, more than a page holds in either format, so the tree needs a
    // second level.
    for (int r = 1; r <= 900; ++r) t.rows.push_back({lf::Value::Int(r), lf::Value::Int(r % 7)});
    IndexSpec pk = KeyIndex({"ID"});
    pk.name = "PrimaryKey";
    pk.primary = true;
    t.indexes = {pk};
    spec.tables = {t};
    std::vector<uint8_t> bytes = Build(spec);

    lf::OpenOptions open;
    auto db = lf::Database::OpenBuffer(bytes, "pk", open);
    const lf::TableDef& def = db->Table("T");
    EXPECT_TRUE(def.columns[0].flags & lf::col_flag::kAutoLong);
    EXPECT_FALSE(def.columns[1].flags & lf::col_flag::kAutoLong);
    ASSERT_EQ(def.real_indexes.size(), 1u);
    // The mask leaves the top bit out of the comparison; the other seven must be exactly unique
    // and required.
    EXPECT_EQ(def.real_indexes[0].flags & 0x7F, lf::index_flag::kUnique | lf::index_flag::kRequired);
    EXPECT_EQ(def.indexes.at(0).type, 1);  // primary key
    PageReader pages(bytes, db->format());
    // The stored counter is the last number given out, 900, and not the next one, 901.
    EXPECT_EQ(pages.U32(def.tdef_page, db->format().tdef_autonumber), 900u);

    auto shapes = MeasureIndexes(bytes);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].depth, 2);
    ExpectEngineShape(shapes[0], true);
  }
}

TEST(IndexShapeTest, SyntheticFilesIndexKeydataOnRequest) {
  auto dir = MakeTempDir("synthetic-index");
  const std::string out = (dir / "s.kpx").string();
  // Runs the command-line tool as a separate process, so its option parsing is covered along with
  // the builder.
  CommandResult r = RunCommand(std::string(KPX_MKLAYOUT) +
                               " --synthetic --pages 60 --buttons-per-page 30 --fault-rate 0.1"
                               " --seed 3 --format jet4 --index-keydata " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> bytes = ReadFile(out);
  // The bytes are in memory by now, so the directory can go before the assertions below, which may
  // leave the test early.
  std::filesystem::remove_all(dir);

  lf::OpenOptions open;
  open.password = kLayoutPassword;
  auto db = lf::Database::OpenBuffer(bytes, "synthetic", open);
  const lf::TableDef& buttons = db->Table(lf::schema::kButtonTable);
  ASSERT_EQ(buttons.real_indexes.size(), 1u);
  const lf::RealIndex& index = buttons.real_indexes[0];
  ASSERT_EQ(index.columns.size(), 1u);
  // The index names its column by number, so the expected number is looked up through the column
  // name.
  EXPECT_EQ(index.columns[0].column_number, buttons.FindColumn(lf::schema::kKeyData)->number);
  EXPECT_FALSE(index.unique());
  EXPECT_TRUE(db->Table(lf::schema::kLineTable).real_indexes.empty());

  auto shapes = MeasureIndexes(bytes, kLayoutPassword);
  ASSERT_EQ(shapes.size(), 1u);
  // 60 pages of 30 buttons give 1800 rows with one entry each; the fault rate must not change that
  // count.
  EXPECT_EQ(shapes[0].entries, 1800u);
  EXPECT_EQ(shapes[0].depth, 2);
  ExpectEngineShape(shapes[0], true);
}

}  // namespace
}  // namespace mklayout::testing
