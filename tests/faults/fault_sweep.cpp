/*
 * Replays a write on a fresh copy of a file, once for each chosen pair of fault and operation
 * number, after a first run without a fault has counted the operations. The write reaches the disk
 * through a file system that fails the operation with the given number, so the sweep relies on the
 * write doing the same operations in the same order each time. After a failure the file is opened
 * without that file system, which undoes an interrupted change, and only then does the caller's
 * check see it.
 */
#include "fault_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "layoutfile/error.h"
#include "layoutfile/pager/journal.h"

namespace fault_test {

namespace fs = std::filesystem;
using layoutfile::Fault;

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<Fault> AllFaults() {
  return {Fault::kIoError, Fault::kNoSpace,  Fault::kShortWrite,
          Fault::kBadDisk, Fault::kCrash,    Fault::kPowerLoss};
}

std::string FailedRun::Name() const {
  return std::string(layoutfile::FaultName(fault)) + " at operation " + std::to_string(at) +
         " (" + op + ")";
}

Write OnOpenDatabase(std::function<void(layoutfile::Database&)> change, std::string password) {
  // Both arguments are moved into the returned function, which outlives this call and may run many
  // times.
  return [change = std::move(change), password = std::move(password)](
             layoutfile::FileSystem& fs, const std::string& path) {
    Told told;
    try {
      layoutfile::OpenOptions options;
      options.password = password;
      options.read_only = false;
      options.file_system = &fs;
      auto db = layoutfile::Database::Open(path, options);
      change(*db);
      // Reached only when the change raised nothing. Only layoutfile::Error becomes a message;
      // another exception goes on to the caller.
      told.ok = true;
    } catch (const layoutfile::Error& e) {
      told.message = e.text();
    }
    return told;
  };
}

namespace {

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before anything is compared
  // with them.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void CopyOver(const fs::path& from, const fs::path& to) {
  fs::remove(to);
  fs::copy_file(from, to);
}

Counts Sweep(const fs::path& original, const fs::path& work, const std::string& password,
             const Write& write, const std::vector<Fault>& faults, const Check& check,
             uint64_t stride) {
  Counts counts;
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path file = work / original.filename();
  const std::string name = original.filename().string();
  const fs::path journal = layoutfile::JournalPath(original.string());
  const auto fresh = [&] {
    CopyOver(original, file);
    // The journal gets the name that belongs to the copy, so that opening the copy finds it.
    if (fs::exists(journal)) CopyOver(journal, layoutfile::JournalPath(file.string()));
  };

  fresh();
  {
    layoutfile::FaultyFileSystem counting;
    const Told told = write(counting, file.string());
    EXPECT_TRUE(told.ok) << "the write fails without a fault: " << told.message;
    counts.operations = counting.operations();
  }
  EXPECT_GT(counts.operations, 0u) << "the write wrote nothing";

  // The fault's index also sets its first operation: with a stride of 4, fault 5 starts at 5 % 4 =
  // 1 and goes on to 5, 9 and so on. The stride must be at least 1.
  for (size_t f = 0; f < faults.size(); ++f) {
    const Fault fault = faults[f];
    // Each kind from another start, so that together they fail more operations.
    for (uint64_t at = f % stride; at < counts.operations; at += stride) {
      fresh();
      FailedRun run{fault, at, {}, {}};
      {
        layoutfile::FaultyFileSystem faulty;
        faulty.FailAt(at, fault);
        run.told = write(faulty, file.string());
        run.op = faulty.failed_op();
        if (!faulty.failed()) {
          ADD_FAILURE() << layoutfile::FaultName(fault) << " at operation " << at
                        << ": the write took another way and never reached it";
          continue;
        }
      }
      ++counts.runs_failed;
      SCOPED_TRACE(run.Name());
      // Every failure is told: a write that fails must not say it succeeded.
      if (run.writer_lived()) {
        EXPECT_FALSE(run.told.ok) << "reported success: " << run.told.message;
      }
      // The file opens, an interrupted change undone, and nothing is left beside it.
      try {
        layoutfile::OpenOptions options;
        options.password = password;
        // reset() closes the file at once, so the folder is listed with nothing open.
        layoutfile::Database::Open(file.string(), options).reset();
      } catch (const layoutfile::Error& e) {
        ADD_FAILURE() << "the file no longer opens: " << e.text();
        continue;
      }
      EXPECT_EQ(Entries(work), std::vector<std::string>{name});
      check(file.string(), run);
      ++counts.states_checked;
      // Only a fatal failure ends the sweep early, and the work folder then stays as it was; after
      // an EXPECT failure the next operation is tried.
      if (::testing::Test::HasFatalFailure()) return counts;
    }
  }
  fs::remove_all(work);
  return counts;
}

}  // namespace fault_test
