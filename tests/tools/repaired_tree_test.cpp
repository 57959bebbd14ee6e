// The keydata tree after kpxcheck repair: in these files the repair leaves
// the root with a single child, which it must reach through an entry (no
// engine writes a node whose only child is its tail, and other readers
// refuse one). The check flags the tail-only shape where it finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "index_shape.h"
#include "layoutfile/database.h"
#include "layoutfile/queries/schema.h"
#include "oracle_support.h"
#include "page_reader.h"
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

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct RepairCase {
  const char* name;
  SyntheticOptions options;
  const char* grouping;  // kpxcheck repair's commit option, if any
};

// Synthetic files (kpx-mklayout --synthetic ... --seed 7 --index-keydata)
// whose repair empties all but one leaf under the root.
std::vector<RepairCase> Cases() {
  SyntheticOptions jet4{60, 12, 0.1, 7, Format::kJet4};
  SyntheticOptions jet3{20, 12, 0.1, 7, Format::kJet3};
  jet4.index_keydata = jet3.index_keydata = true;
  return {{"Jet4", jet4, ""},
          {"Jet4 --commit-every 1", jet4, "--commit-every 1"},
          {"Jet3", jet3, ""},
          {"Jet3 --commit-every 1", jet3, "--commit-every 1"}};
}

// Writes the case's file and repairs it; the repaired bytes.
std::vector<uint8_t> Repaired(const RepairCase& c, const fs::path& file) {
  WriteFile(SyntheticLayout(c.options), file);
  const CommandResult repair =
      RunCommand(std::string(KPXCHECK) + " repair " + c.grouping + " " + file.string());
  EXPECT_NE(repair.status, 2) << repair.err;
  EXPECT_EQ(repair.out.find("could not"), std::string::npos) << repair.out;
  return ReadBytes(file);
}

TEST(RepairedTreeTest, TheRootReachesItsOnlyChildThroughAnEntry) {
  const fs::path dir = MakeTempDir("repaired-tree");
  for (const RepairCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "s.kpx";
    const std::vector<uint8_t> bytes = Repaired(c, file);
    const std::vector<IndexShape> shapes = MeasureIndexes(bytes, kLayoutPassword);
    ASSERT_EQ(shapes.size(), 1u);
    const IndexShape& s = shapes[0];
    EXPECT_TRUE(s.sorted && s.chains_linked && s.node_keys_match && s.usage_map_exact);
    ASSERT_EQ(s.depth, 2);
    ASSERT_EQ(s.nodes.size(), 1u);
    const NodeShape& root = s.nodes[0];
    EXPECT_EQ(root.children, 1u) << "the repair no longer leaves the root one child";
    EXPECT_EQ(root.entries, 1u);
    EXPECT_EQ(root.tail, 0u);
    const CommandResult check = RunCommand(std::string(KPXCHECK) + " check " + file.string());
    EXPECT_EQ(check.status, 0) << check.out;
  }
  fs::remove_all(dir);
}

// The shape an earlier repair left: the root without entries, its one
// child named only by the tail pointer. The check flags it, and a rebuild
// of the index mends it.
TEST(RepairedTreeTest, CheckFlagsARootWhoseOnlyChildIsItsTail) {
  const fs::path dir = MakeTempDir("tail-only-root");
  for (const RepairCase& c : {Cases()[0], Cases()[2]}) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "s.kpx";
    std::vector<uint8_t> bytes = Repaired(c, file);
    uint32_t root = 0;
    const lf::FormatConstants* f = nullptr;
    {
      auto db = lf::Database::OpenBuffer(bytes, "repaired", lf::OpenOptions{kLayoutPassword});
      f = &db->format();
      root = db->Table(lf::schema::kButtonTable).real_indexes.at(0).root_page;
    }
    const PageReader pages(bytes, *f);
    const auto entries = pages.IndexEntries(root);
    ASSERT_EQ(entries.size(), 1u);
    const uint32_t child = entries[0].child;
    uint8_t* page = bytes.data() + static_cast<size_t>(root) * f->page_size;
    std::fill(page + f->idx_bitmap, page + f->page_size, uint8_t{0});
    const uint32_t free_space = f->page_size - f->idx_entries_start;
    page[lf::page_header::kFreeSpace] = static_cast<uint8_t>(free_space);
    page[lf::page_header::kFreeSpace + 1] = static_cast<uint8_t>(free_space >> 8);
    for (int i = 0; i < 4; ++i) page[f->idx_tail_page + i] = static_cast<uint8_t>(child >> (8 * i));
    WriteBytes(file, bytes);

    const CommandResult check = RunCommand(std::string(KPXCHECK) + " check " + file.string());
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_NE(check.out.find("index page " + std::to_string(root) +
                             " holds no entries: its only child, page " + std::to_string(child) +
                             ", is reached through its tail pointer alone"),
              std::string::npos)
        << check.out;

    // The rebuild gives the root an entry for its child; the rows stay, as
    // kpxcheck and both outside readers read them.
    const DatabaseSpec spec = SyntheticLayout(c.options);
    const TableSpec* buttons = nullptr;
    for (const TableSpec& t : spec.tables) {
      if (t.name == lf::schema::kButtonTable) buttons = &t;
    }
    ASSERT_NE(buttons, nullptr);
    const auto read_by_others = [&] {
      std::vector<std::string> rows = Sorted(MdbToolsRows(file, *buttons));
      if (HaveMdbReader()) {
        for (const std::string& r : Sorted(MdbReaderRows(file, *buttons, spec.password))) {
          rows.push_back("mdb-reader " + r);
        }
      }
      return rows;
    };
    const std::vector<std::string> others_before = read_by_others();
    const CommandResult before = RunCommand(std::string(KPXCHECK) + " dump " + file.string());
    const CommandResult reindex = RunCommand(std::string(KPXCHECK) + " reindex " + file.string());
    EXPECT_EQ(reindex.status, 0) << reindex.out << reindex.err;
    const std::vector<IndexShape> shapes = MeasureIndexes(ReadBytes(file), kLayoutPassword);
    ASSERT_EQ(shapes.size(), 1u);
    const IndexShape& s = shapes[0];
    EXPECT_TRUE(s.sorted && s.chains_linked && s.node_keys_match && s.usage_map_exact);
    for (const NodeShape& node : s.nodes) {
      EXPECT_GE(node.entries, 1u) << "a node of the rebuilt tree has only its tail";
    }
    EXPECT_EQ(RunCommand(std::string(KPXCHECK) + " check " + file.string()).status, 0);
    EXPECT_EQ(RunCommand(std::string(KPXCHECK) + " dump " + file.string()).out, before.out);
    EXPECT_EQ(read_by_others(), others_before);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mklayout::testing
