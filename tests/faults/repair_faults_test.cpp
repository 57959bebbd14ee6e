// A whole repair (kpxcheck repair, in this process) with each of its file
// operations failed in turn, in every way a disk fails: Jet 3 and Jet 4, in
// one commit and in one commit per page, and on a file whose usage map must
// grow. After every failure each page holds all its old keys or all its new
// ones, the indexes and maps check, nothing is left beside the file, and
// what the run said it had written is what the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "fault_sweep.h"
#include "repair_fixture.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/journal.h"
#include "write_support.h"

namespace fault_test {
namespace {

namespace fs = std::filesystem;
namespace lf = layoutfile;
using mklayout::Format;

// The larger cases' hundreds of operations cost 50 ms a run: the default
// run fails every 23rd of them (each kind of fault from another start);
// KPX_FAULT_STRIDE=1 fails every one (scripts/fault-sweep.sh).
uint64_t StrideFor(const Case& c) {
  if (const char* s = std::getenv("KPX_FAULT_STRIDE")) return std::max(1L, std::atol(s));
  return c.spread_pages ? 23 : 1;
}

class RepairFaults : public ::testing::TestWithParam<Case> {};

TEST_P(RepairFaults, EveryFailedOperationLeavesTheFileSoundAndTheMessageTrue) {
  const Case& c = GetParam();
  write_test::TempDir dir(std::string("faults-") + c.name);
  const Fixture fixture(c, dir.path);
  ASSERT_FALSE(HasFailure());
  if (c.spread_pages) {
    ASSERT_TRUE(fixture.map_grew);
  }
  const Check check = [&](const std::string& path, const FailedRun& run) {
    fixture.CheckLeft(path, run.writer_lived(), run.told);
  };
  const Counts counts = Sweep(fixture.original, dir.path / "run", mklayout::kLayoutPassword,
                              Repair(c.commit_every), AllFaults(), check, StrideFor(c));
  std::cout << "[ faults   ] " << c.name << ": " << counts.operations
            << " operations in the repair, " << counts.runs_failed << " runs with one failed, "
            << counts.states_checked << " states checked\n";
  EXPECT_EQ(counts.states_checked, counts.runs_failed);
}

// A repair killed after its journal was made and the file partly changed
// leaves the journal for the next open to play back; that open's own
// operations fail in turn, and each failure leaves the file for a later
// open to put back in full.
TEST(RecoveryFaults, EveryFailedOperationOfAPlayBackLeavesItToTheNextOpen) {
  for (Format format : {Format::kJet3, Format::kJet4}) {
    const Case c{"Recovery", format, 0, 0, 12, 8, 3};
    SCOPED_TRACE(format == Format::kJet3 ? "Jet 3" : "Jet 4");
    write_test::TempDir dir("faults-recovery");
    const Fixture fixture(c, dir.path);
    ASSERT_FALSE(HasFailure());
    // Killed at the flush of the file, every page written before it.
    const fs::path crashed = dir.path / "crashed" / "layout.kpx";
    fs::create_directories(crashed.parent_path());
    fs::copy_file(fixture.original, crashed);
    {
      lf::FaultyFileSystem counting;
      Repair(0)(counting, crashed.string());
      fault_test::CopyOver(fixture.original, crashed);
      lf::FaultyFileSystem killed;
      killed.FailAt(counting.operations() - 3, lf::Fault::kCrash);
      Repair(0)(killed, crashed.string());
      ASSERT_NE(killed.failed_op().find("flush of '"), std::string::npos) << killed.failed_op();
    }
    ASSERT_TRUE(fs::exists(lf::JournalPath(crashed.string())));
    ASSERT_FALSE(ReadBytes(crashed) == fixture.original_bytes);

    const Write open = [](lf::FileSystem& fs, const std::string& path) {
      Told told;
      try {
        lf::OpenOptions options;
        options.password = mklayout::kLayoutPassword;
        options.file_system = &fs;
        told.ok = lf::Database::Open(path, options)->rolled_back();
      } catch (const lf::Error& e) {
        told.message = e.text();
      }
      return told;
    };
    const Check check = [&](const std::string& path, const FailedRun& run) {
      // Where the journal is gone, the error must not send the user to it.
      if (run.writer_lived() && run.op.find("flush of the folder") != std::string::npos) {
        EXPECT_NE(run.told.message.find("was put back"), std::string::npos) << run.told.message;
      } else if (run.writer_lived()) {
        EXPECT_NE(run.told.message.find("needs recovery"), std::string::npos) << run.told.message;
      }
      EXPECT_TRUE(ReadBytes(path) == fixture.original_bytes) << "not put back in full";
      for (const std::string& problem : CheckProblems(path)) ADD_FAILURE() << problem;
    };
    const Counts counts = Sweep(crashed, dir.path / "run", mklayout::kLayoutPassword, open,
                                AllFaults(), check);
    std::cout << "[ faults   ] play-back, " << (format == Format::kJet3 ? "Jet 3" : "Jet 4")
              << ": " << counts.operations << " operations, " << counts.runs_failed
              << " runs with one failed, " << counts.states_checked << " states checked\n";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Repairs, RepairFaults,
    ::testing::Values(Case{"Jet3OneCommit", Format::kJet3, 0, 0, 12, 8, 3},
                      Case{"Jet3CommitEveryPage", Format::kJet3, 1, 0, 12, 8, 3},
                      Case{"Jet4OneCommit", Format::kJet4, 0, 0, 12, 8, 3},
                      Case{"Jet4CommitEveryPage", Format::kJet4, 1, 0, 12, 8, 3},
                      // keydata's index outgrows its inline map midway
                      Case{"Jet3MapGrows", Format::kJet3, 1, 1100, 80, 10, 5},
                      Case{"Jet4MapGrows", Format::kJet4, 1, 600, 80, 10, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fault_test
