// A file that another program has open shared is never written: its lock
// file beside it names who has it, while a lock file left by a crash is no
// obstacle. Reading stays possible either way.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/os/lock_file.h"
#include "lock_holder.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;
using write_test::ReadAll;
using write_test::TempDir;
using lock_test::Holder;
using lock_test::LockRecords;
using lock_test::WriteFile;

namespace {

struct Copy {
  TempDir dir{"lockfile"};
  fs::path path = dir.path / "front desk.kpx";
  Copy() {
    fs::copy_file(fs::path(KPX_SAMPLES_DIR) / "nwind.mdb", path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  }
};

std::unique_ptr<Database> OpenWritable(const fs::path& path) {
  return Database::Open(path.string(), OpenOptions{"", false});
}

TEST(LockFile, PathsBesideReplaceTheExtension) {
  EXPECT_EQ(lock_file::PathsBeside("/a.b/site.kpx"),
            (std::vector<std::string>{"/a.b/site.ldb", "/a.b/site.laccdb"}));
  EXPECT_EQ(lock_file::PathsBeside("/a.b/site"),
            (std::vector<std::string>{"/a.b/site.ldb", "/a.b/site.laccdb"}));
  EXPECT_EQ(lock_file::PathsBeside("C:\\x.y\\site"),
            (std::vector<std::string>{"C:\\x.y\\site.ldb", "C:\\x.y\\site.laccdb"}));
}

TEST(LockFile, StaleLockFileIsNoObstacle) {
  Copy copy;
  const fs::path ldb = copy.dir.path / "front desk.ldb";
  WriteFile(ldb, LockRecords({{"FRONTDESK", "Admin"}}));
  EXPECT_FALSE(lock_file::LiveHolder(copy.path.string()));
  EXPECT_NO_THROW(OpenWritable(copy.path));
  // The lock file is the other program's: left as it was.
  EXPECT_EQ(ReadAll(ldb), LockRecords({{"FRONTDESK", "Admin"}}));
}

// Each way the engine may hold a slot, in both lock-file names: a writable
// open is refused naming that slot's user, nothing is written or left
// beside, and reading goes on.
TEST(LockFile, LiveHolderRefusesEveryWriteAndNamesTheUser) {
  struct Case {
    const char* extension;
    uint64_t offset;  // of the held range
    uint64_t size;
    const char* expected;
  };
  const Case cases[] = {
      {".ldb", lock_file::kUserLockBase + 1, 1, "in use by Admin on FRONTDESK"},
      {".ldb", lock_file::kUserLockBase + 2, 1, "in use by Bärbel on KASSE-2"},
      {".laccdb", lock_file::kRecordSize, lock_file::kRecordSize, "in use by Bärbel on KASSE-2"},
      {".ldb", lock_file::kUserLockBase + 9, 1, "lock file"},  // a slot without a record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.offset));
    Copy copy;
    const fs::path lock_path = copy.dir.path / (std::string("front desk") + c.extension);
    // "Bärbel" as the engine writes it, in the ANSI code page.
    WriteFile(lock_path, LockRecords({{"FRONTDESK", "Admin"}, {"KASSE-2", "B\xE4rbel"}}));
    const std::vector<uint8_t> before = ReadAll(copy.path);
    {
      Holder other(lock_path, c.offset, c.size);
      try {
        OpenWritable(copy.path);
        ADD_FAILURE() << "a writable open succeeded under another program";
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kFileInUse);
        EXPECT_NE(e.text().find(c.expected), std::string::npos) << e.text();
        EXPECT_NE(e.text().find("front desk.kpx"), std::string::npos) << e.text();
      }
      EXPECT_NO_THROW(Database::Open(copy.path.string(), OpenOptions{}));
    }
    EXPECT_EQ(ReadAll(copy.path), before);
    size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(copy.dir.path)) beside += entry.path() != lock_path;
    EXPECT_EQ(beside, 1u);  // the database alone: no journal
    // Once the other program is gone, its lock file is stale.
    EXPECT_NO_THROW(OpenWritable(copy.path));
  }
}

#ifdef _WIN32
// The engine opens a database it shares for reading and writing, and lets
// others do the same. While it has it so, a writer's open (which shares
// reading alone) is refused, and reading goes on; and while we write, the
// engine cannot open it for writing.
TEST(LockFile, WindowsWriterSharesReadingOnly) {
  Copy copy;
  const std::vector<uint8_t> before = ReadAll(copy.path);
  {
    HANDLE engine = CreateFileW(copy.path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(engine, INVALID_HANDLE_VALUE);
    try {
      OpenWritable(copy.path);
      ADD_FAILURE() << "a writable open succeeded beside another writer";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::kFileInUse);
    }
    EXPECT_NO_THROW(Database::Open(copy.path.string(), OpenOptions{}));
    CloseHandle(engine);
  }
  EXPECT_EQ(ReadAll(copy.path), before);
  auto ours = OpenWritable(copy.path);
  HANDLE engine = CreateFileW(copy.path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(engine, INVALID_HANDLE_VALUE);
  if (engine != INVALID_HANDLE_VALUE) CloseHandle(engine);
}
#endif

}  // namespace
