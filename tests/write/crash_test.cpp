// A writer killed at random moments leaves every row with its old or its new
// value, never a mix of the two, and the file stays readable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/key_writer.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

constexpr const char* kTable = "Order Details";
constexpr const char* kColumn = "Quantity";  // Integer: two bytes
// Changes both bytes of every small value, so a torn write would show.
constexpr int64_t kFlip = 257;

// Opens the file anew on each call, so the result is what the file holds now and not what an
// earlier open remembers.
std::vector<std::pair<RowId, int64_t>> Keys(const std::string& path) {
  auto db = Database::Open(path, OpenOptions{});
  const TableDef& t = db->Table(kTable);
  const Column* c = t.FindColumn(kColumn);
  std::vector<std::pair<RowId, int64_t>> out;
  db->Scan(t, [&](const RowView& row) { out.emplace_back(row.id(), *row.Get(*c).AsInteger()); });
  return out;
}

// Flips every row between its original and its new value until killed.
[[noreturn]] void WriteForever(const std::string& path,
                               const std::vector<std::pair<RowId, int64_t>>& original) {
  // An exception must not unwind into the test framework copied by fork. _exit skips the parent's
  // exit handlers and buffered output, and a normal exit is what the parent reports as a writer
  // that stopped by itself.
  try {
    auto db = Database::Open(path, OpenOptions{"", false});
    for (;;) {
      // Read again each time, because a writer killed earlier may have left some rows flipped and
      // others not.
      const auto now = Keys(path);
      std::vector<KeyChange> changes;
      for (size_t k = 0; k < now.size(); ++k) {
        const int64_t key = original[k].second;
        const int64_t target = now[k].second == key ? key + kFlip : key;
        changes.push_back({now[k].first, now[k].second, target});
      }
      ApplyKeyChanges(*db, kTable, kColumn, changes);
    }
  } catch (...) {
    _exit(3);
  }
}

TEST(KeyWriterCrash, KilledWriterNeverTearsAValue) {
  const fs::path dir = fs::temp_directory_path() / ("kpx-crash-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "nwind.mdb";
  fs::copy_file(fs::path(KPX_SAMPLES_DIR) / "nwind.mdb", file, fs::copy_options::overwrite_existing);
  // copy_file copies the permissions too, and a read-only sample would refuse the writer.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const auto original = Keys(file.string());
  ASSERT_GT(original.size(), 2000u);

  // The fixed seed repeats the delays, from 0 to 40 ms, but where a kill lands still depends on
  // scheduling.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  const bool have_mdbtools = std::system("command -v mdb-export > /dev/null 2>&1") == 0;
  for (int round = 0; round < 60; ++round) {
    // The file is not restored between rounds; each writer goes on from what the last one left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteForever(file.string(), original);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    // kill only sends the signal. waitpid returns once the writer is gone, so nothing changes the
    // file during the check.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself in round " << round;

    const auto now = Keys(file.string());
    ASSERT_EQ(now.size(), original.size());
    for (size_t k = 0; k < now.size(); ++k) {
      const int64_t old_key = original[k].second;
      // Rows may differ in state, but each must be whole. 12 is 0x000C and its new value 269 is
      // 0x010D; half a write would give 13 or 268, and both fail here.
      ASSERT_TRUE(now[k].second == old_key || now[k].second == old_key + kFlip)
          << "round " << round << " row " << k << ": " << now[k].second << " is neither "
          << old_key << " nor " << old_key + kFlip;
    }
    if (have_mdbtools && round % 10 == 0) {
      // The single quotes keep the table name, which has a space, as one argument.
      const std::string cmd = "LC_ALL=C.UTF-8 mdb-export '" + file.string() + "' '" + kTable + "' > /dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << "round " << round;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
