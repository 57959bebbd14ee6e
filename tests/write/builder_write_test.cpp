// In-place key writes on generated layout files whose pages also hold
// relocated and deleted rows, in both formats, plain and RC4-encoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "layoutfile/database.h"
#include "layoutfile/key_writer.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

using write_test::ReadAll;

// name goes into both the temporary directory and the test's name, so it must be unique and made
// of letters, digits or underscores.
struct Case {
  const char* name;
  mklayout::Format format;
  bool encoded;
};

class BuilderFileWrite : public ::testing::TestWithParam<Case> {};

TEST_P(BuilderFileWrite, OnlyTheKeyBytesOfReKeyedRowsChange) {
  write_test::TempDir dir(std::string("builder-write-") + GetParam().name);
  const fs::path file = dir.path / "layout.kpx";
  std::vector<mklayout::Button> buttons;
  for (int i = 0; i < 60; ++i) {
    buttons.push_back({"KP01Front^Desk1", "B" + std::to_string(i) + ".BTN", 40 + i,
                       static_cast<int16_t>(i), 0, static_cast<int16_t>(i + 3), 10});
  }
  auto spec = mklayout::LayoutSpec(buttons, {}, GetParam().format);
  spec.encoded = GetParam().encoded;
  for (auto& t : spec.tables) {
    if (t.name != "BUTTONTB") continue;
    // Relocated rows are given by index, deleted ones as copies of rows 5 and 6. The copies come
    // on top of the 60 live rows, and the scan below must skip them.
    t.relocated = {1, 2, 20, 41};
    t.deleted = {t.rows[5], t.rows[6]};
  }
  mklayout::WriteFile(spec, file);
  const auto before = ReadAll(file);

  // Kept outside the block, since the last scan needs the old values after this database is
  // closed.
  std::vector<std::pair<RowId, int64_t>> rows;
  {
    // The block ends the writing open before the file's bytes are read again for the comparison.
    auto db = Database::Open(file.string(), OpenOptions{"2913", false});
    const TableDef& t = db->Table("BUTTONTB");
    const Column* key = t.FindColumn("keydata");
    db->Scan(t, [&](const RowView& row) { rows.emplace_back(row.id(), *row.Get(*key).AsInteger()); });
    ASSERT_EQ(rows.size(), 60u);
    ASSERT_NE(rows[1].first.data_page * 256 + rows[1].first.data_row,
              rows[1].first.page * 256 + rows[1].first.row)
        << "row 1 should sit behind an overflow pointer";
    // Re-key every third row, the relocated ones included.
    std::vector<KeyChange> changes;
    for (size_t i = 0; i < rows.size(); ++i) {
      // i % 3 == 0 picks 20 rows, and 1, 20 and 41 add three, so 23 rows change. Row 2 is
      // relocated too but keeps its key, which shows that a moved row can also be left alone.
      if (i % 3 == 0 || i == 1 || i == 20 || i == 41) {
        // A change carries the row's present value beside the new one. Row 41 gets 7 + 11 * 2 =
        // 29.
        changes.push_back({rows[i].first, rows[i].second, 7 + static_cast<int64_t>(i % 15) * 2});
      }
    }
    ApplyKeyChanges(*db, "BUTTONTB", "keydata", changes);
  }
  const auto after = ReadAll(file);
  // Equal sizes show that nothing was appended, and keep the index below within both buffers.
  ASSERT_EQ(before.size(), after.size());
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  EXPECT_GT(differing, 0u);
  // 23 keys of four bytes make 92, within the 96 allowed. The bound holds for encoded files as
  // well: RC4 is a stream cipher, so a changed plain byte alters just the same byte of the file.
  EXPECT_LE(differing, 24u * 4);  // at most the four bytes of each Long key

  auto db = Database::Open(file.string(), OpenOptions{"2913"});
  const TableDef& t = db->Table("BUTTONTB");
  const Column* key = t.FindColumn("keydata");
  size_t k = 0;
  db->Scan(t, [&](const RowView& row) {
    // This must stay the same condition as the one that built the changes. k also indexes rows, so
    // both scans have to give the rows in the same order.
    const bool rekeyed = k % 3 == 0 || k == 1 || k == 20 || k == 41;
    const int64_t expected = rekeyed ? 7 + static_cast<int64_t>(k % 15) * 2 : rows[k].second;
    EXPECT_EQ(*row.Get(*key).AsInteger(), expected) << "row " << k;
    ++k;
  });
  EXPECT_EQ(k, 60u);
}

INSTANTIATE_TEST_SUITE_P(Files, BuilderFileWrite,
                         ::testing::Values(Case{"Jet3", mklayout::Format::kJet3, false},
                                           Case{"Jet3Encoded", mklayout::Format::kJet3, true},
                                           Case{"Jet4", mklayout::Format::kJet4, false},
                                           Case{"Jet4Encoded", mklayout::Format::kJet4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
