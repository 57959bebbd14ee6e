// The last steps of one commit, failed: the journal's removal, and the
// flush of the folder after it. Where the journal is still there, the next
// open undoes the change and the error says so; where it is gone and only
// the flush failed, the change stands, the error says it was written, and
// a page repair reports its changes as in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "inspection/global.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/key_writer.h"
#include "layoutfile/queries/schema.h"
#include "layoutfile/os/faulty_file_system.h"
#include "layoutfile/pager/journal.h"
#include "layoutfile/pager/pager.h"
#include "repair_fixture.h"
#include "review/logic/page_repair.h"
#include "tools/mklayout/builder.h"
#include "write_support.h"

namespace fault_test {
namespace {

namespace fs = std::filesystem;
namespace lf = layoutfile;

constexpr const char* kPage = "KP01Front^Desk1";

// One page: a button with the invalid key 3 beside a valid 7.
fs::path WriteLayout(const fs::path& dir) {
  const fs::path file = dir / "layout.kpx";
  mklayout::WriteFile(mklayout::LayoutSpec({{kPage, "BAD.BTN", 3, 0, 0, 9, 9},
                                            {kPage, "GOOD.BTN", 7, 10, 0, 19, 9}},
                                           {}),
                      file);
  return file;
}

// The repair of the page through `fs`; its outcome.
review::RepairOutcome RepairThrough(lf::FileSystem& fs, const fs::path& file) {
  inspection::LayoutFile open = inspection::DefaultWorkspace().OpenDatabase(
      file.string(), mklayout::kLayoutPassword, false, false, &fs);
  review::KeySlotTable slots;
  slots.MarkOddSlotsFree();
  slots.Set(7, false);
  return review::RepairPage(open, kPage, "3", slots);
}

struct LateFault {
  const char* step;        // how the failed operation is described
  uint64_t from_end;       // the operation, counted back from the commit's last
  bool journal_left;       // the journal is still beside the file
  const char* error_says;
};

TEST(CommitFaults, ErrorAfterTheWriteSaysWhetherTheChangeStands) {
  const LateFault cases[] = {
      {"removal of", 2, true, "could not be removed"},
      {"flush of the folder of", 1, false, "was written and its journal removed"},
  };
  for (const LateFault& c : cases) {
    SCOPED_TRACE(c.step);
    write_test::TempDir dir("commit-faults");
    const fs::path file = WriteLayout(dir.path);
    const fs::path copy = dir.path / "copy.kpx";
    fs::copy_file(file, copy);
    lf::FaultyFileSystem counting;
    ASSERT_EQ(RepairThrough(counting, copy).status, review::RepairOutcome::Status::kRepaired);

    lf::FaultyFileSystem faulty;
    faulty.FailAt(counting.operations() - c.from_end, lf::Fault::kIoError);
    const review::RepairOutcome outcome = RepairThrough(faulty, file);
    ASSERT_TRUE(faulty.failed());
    EXPECT_NE(faulty.failed_op().find(c.step), std::string::npos) << faulty.failed_op();
    EXPECT_EQ(outcome.status, review::RepairOutcome::Status::kError);
    EXPECT_NE(outcome.error_text.find(c.error_says), std::string::npos) << outcome.error_text;
    EXPECT_EQ(fs::exists(lf::JournalPath(file.string())), c.journal_left);
    // What the repair says it left is what the next open finds.
    const std::vector<int64_t> keys = PageKeys(file.string()).at(kPage);
    if (c.journal_left) {
      EXPECT_TRUE(outcome.changes.empty());
      EXPECT_EQ(keys, (std::vector<int64_t>{3, 7}));
    } else {
      ASSERT_EQ(outcome.changes.size(), 1u);
      EXPECT_EQ(outcome.changes[0].new_key, 9);
      EXPECT_EQ(keys, (std::vector<int64_t>{9, 7}));
    }
    EXPECT_FALSE(fs::exists(lf::JournalPath(file.string())));
  }
}

// The desktop's way: one commit per change, straight on an open database,
// no group. A change of many rows, on a file whose index must take them,
// failed at each of its operations: all rows old or all new.
TEST(CommitFaults, KeyChangeOnAnOpenDatabaseIsAllOrNothing) {
  for (mklayout::Format format : {mklayout::Format::kJet3, mklayout::Format::kJet4}) {
    SCOPED_TRACE(format == mklayout::Format::kJet3 ? "Jet 3" : "Jet 4");
    write_test::TempDir dir("commit-faults-keys");
    const Fixture fixture(Case{"Keys", format, 0, 0, 12, 8, 3}, dir.path);
    ASSERT_FALSE(HasFailure());
    std::vector<lf::KeyChange> changes;
    {
      lf::OpenOptions options;
      options.password = mklayout::kLayoutPassword;
      auto db = lf::Database::Open(fixture.original.string(), options);
      const lf::TableDef& t = db->Table(lf::schema::kButtonTable);
      const lf::Column& key = *t.FindColumn(lf::schema::kKeyData);
      db->Scan(t, [&](const lf::RowView& row) {
        const int64_t old_key = row.Get(key).AsInteger().value_or(0);
        if (changes.size() < 40) changes.push_back({row.id(), old_key, old_key + 1000});
      });
    }
    const Keys before = fixture.before;
    const Check check = [&](const std::string& path, const FailedRun& run) {
      const Keys now = PageKeys(path);
      size_t moved = 0;
      for (const auto& [page, keys] : now) {
        for (size_t i = 0; i < keys.size(); ++i) moved += keys[i] != before.at(page)[i];
      }
      EXPECT_TRUE(moved == 0 || moved == changes.size()) << moved << " of " << changes.size();
      if (run.writer_lived() && moved == 0) {
        EXPECT_TRUE(ReadBytes(path) == fixture.original_bytes) << run.told.message;
      }
      for (const std::string& problem : CheckProblems(path)) ADD_FAILURE() << problem;
    };
    const Counts counts = Sweep(
        fixture.original, dir.path / "run", mklayout::kLayoutPassword,
        OnOpenDatabase(
            [&](lf::Database& db) {
              lf::ApplyKeyChanges(db, lf::schema::kButtonTable, lf::schema::kKeyData, changes);
            },
            mklayout::kLayoutPassword),
        AllFaults(), check);
    std::cout << "[ faults   ] key change of " << changes.size() << " rows, "
              << (format == mklayout::Format::kJet3 ? "Jet 3" : "Jet 4") << ": " << counts.operations
              << " operations, " << counts.runs_failed << " runs with one failed, "
              << counts.states_checked << " states checked\n";
  }
}

}  // namespace
}  // namespace fault_test
