// A layout file that another program has open the way the Jet engine keeps
// a database it shares, played by jet-holder in a process of its own: while
// it holds the file, kpxcheck.exe and the engine refuse to write it and name
// the holder, reading goes on, and nothing is changed or left beside it;
// once it has gone, or crashed, the file is repaired as usual.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "settings/settings.h"
#include "write/write_support.h"

namespace fs = std::filesystem;
using layoutfile::Database;
using layoutfile::Error;
using layoutfile::ErrorCode;
using layoutfile::OpenOptions;
using windows_test::Child;
using windows_test::Run;
using windows_test::RunToEnd;
using write_test::ReadAll;
using write_test::TempDir;

namespace {

fs::path PathOf(const char* utf8) { return fs::path(reinterpret_cast<const char8_t*>(utf8)); }

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The sample layout file (pages with findings) as `name` in a folder of its own.
struct Copy {
  explicit Copy(const char* name)
      : path(dir.path / PathOf(name)) {
    fs::copy_file(fs::path(KPX_SOURCE_DIR) / "examples" / "sample.kpx", path);
  }
  std::string file() const { return Utf8(path); }
  std::set<std::string> Beside() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      names.insert(Utf8(entry.path().filename()));
    }
    return names;
  }
  TempDir dir{"in-use"};
  fs::path path;
};

Run Kpxcheck(const std::vector<std::string>& args) { return RunToEnd(KPXCHECK_PATH, args); }

// A holder that has taken its slot.
struct Holder {
  Holder(const Copy& copy, const std::vector<std::string>& flags, const std::string& computer,
         const std::string& user)
      : child(JET_HOLDER_PATH, Args(copy, flags, computer, user)) {
    ready = child.ReadLine();
  }
  static std::vector<std::string> Args(const Copy& copy, std::vector<std::string> flags,
                                       const std::string& computer, const std::string& user) {
    flags.insert(flags.end(), {copy.file(), computer, user});
    return flags;
  }
  // Lets it go: it releases its locks (or crashes, with --crash).
  int End() {
    child.Send("\n");
    child.ReadToEnd();
    return child.Wait();
  }
  Child child;
  std::string ready;
};

void ExpectWriteRefused(const Copy& copy, const std::string& who) {
  const std::string text = "is in use by " + who + ".";
  const Run repair = Kpxcheck({"repair", copy.file()});
  EXPECT_EQ(repair.status, 2) << repair.output;
  EXPECT_NE(repair.output.find("error 3045: '" + copy.file() + "' " + text), std::string::npos)
      << repair.output;
  // The run wrote nothing, and says so.
  EXPECT_NE(repair.output.find("The file was not changed."), std::string::npos) << repair.output;
  EXPECT_EQ(repair.output.find(settings::DatabasePassword), std::string::npos);
  try {
    Database::Open(copy.file(), OpenOptions{std::string(settings::DatabasePassword), false});
    ADD_FAILURE() << "the engine opened a held file for writing";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kFileInUse);
    EXPECT_NE(e.text().find(text), std::string::npos) << e.text();
  }
}

void ExpectStillRead(const Copy& copy) {
  EXPECT_EQ(Kpxcheck({"inspect", copy.file()}).status, 1);  // the sample's findings
  const Run tables = Kpxcheck({"tables", copy.file()});
  EXPECT_EQ(tables.status, 0) << tables.output;
  EXPECT_NE(tables.output.find("BUTTONTB"), std::string::npos) << tables.output;
  const auto db = Database::Open(copy.file(), OpenOptions{std::string(settings::DatabasePassword)});
  EXPECT_FALSE(db->TableNames().empty());
}

void ExpectRepaired(const Copy& copy) {
  const std::vector<uint8_t> before = ReadAll(copy.path);
  const Run repair = Kpxcheck({"repair", copy.file()});
  EXPECT_EQ(repair.status, 1) << repair.output;  // one of its pages cannot be repaired
  EXPECT_NE(ReadAll(copy.path), before);
}

// Each way a holder may keep its slot, in both lock-file names and with a
// name in the ANSI code page: every write is refused naming the holder, the
// file stays as it was with nothing new beside it, and reading goes on.
// When the holder has gone, its lock file with it, the repair goes ahead.
TEST(InUse, HolderKeepsEveryWriterOutUntilItLeaves) {
  struct Case {
    const char* file;
    const char* lock_file;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"front desk.kpx", "front desk.ldb", {}},
      {"Gr\xC3\xBC\xC3\x9F" "e.accdb", "Gr\xC3\xBC\xC3\x9F" "e.laccdb", {"--lock-record"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Copy copy(c.file);
    const std::vector<uint8_t> before = ReadAll(copy.path);
    {
      Holder holder(copy, c.flags, "KASSE-2", "B\xC3\xA4rbel");
      ASSERT_EQ(holder.ready, "ready 0");
      ExpectWriteRefused(copy, "B\xC3\xA4rbel on KASSE-2");
      ExpectStillRead(copy);
      EXPECT_EQ(ReadAll(copy.path), before);
      EXPECT_EQ(copy.Beside(), (std::set<std::string>{c.file, c.lock_file}));
      // The record as the engine writes it: the names in code page 1252.
      const std::vector<uint8_t> record = ReadAll(copy.dir.path / PathOf(c.lock_file));
      ASSERT_EQ(record.size(), 64u);
      EXPECT_EQ(std::string(record.begin(), record.begin() + 7), "KASSE-2");
      EXPECT_EQ(std::string(record.begin() + 32, record.begin() + 38), "B\xE4rbel");
      EXPECT_EQ(holder.End(), 0);
    }
    EXPECT_EQ(copy.Beside(), (std::set<std::string>{c.file}));
    ExpectRepaired(copy);
    EXPECT_EQ(copy.Beside(), (std::set<std::string>{c.file}));
  }
}

// Two holders take two slots; the one that stays is named once the first
// has left, and the last to leave removes the lock file.
TEST(InUse, EveryHolderCountsUntilTheLastLeaves) {
  Copy copy("front desk.kpx");
  Holder first(copy, {}, "FRONTDESK", "Admin");
  ASSERT_EQ(first.ready, "ready 0");
  {
    Holder second(copy, {}, "KASSE-2", "Kai");
    ASSERT_EQ(second.ready, "ready 1");
    ExpectWriteRefused(copy, "Admin on FRONTDESK");
    EXPECT_EQ(first.End(), 0);
    EXPECT_TRUE(fs::exists(copy.dir.path / "front desk.ldb"));
    ExpectWriteRefused(copy, "Kai on KASSE-2");
    EXPECT_EQ(second.End(), 0);
  }
  EXPECT_EQ(copy.Beside(), (std::set<std::string>{"front desk.kpx"}));
  ExpectRepaired(copy);
}

// A holder that crashed leaves its lock file behind with no lock held: no
// obstacle, and not ours to remove.
TEST(InUse, LockFileOfACrashedHolderIsNoObstacle) {
  Copy copy("front desk.kpx");
  const fs::path lock_path = copy.dir.path / "front desk.ldb";
  {
    Holder holder(copy, {"--crash"}, "FRONTDESK", "Admin");
    ASSERT_EQ(holder.ready, "ready 0");
    EXPECT_EQ(holder.End(), 70);
  }
  const std::vector<uint8_t> stale = ReadAll(lock_path);
  ASSERT_EQ(stale.size(), 64u);
  ExpectRepaired(copy);
  EXPECT_EQ(ReadAll(lock_path), stale);
  // The engine takes the stale slot again.
  Holder again(copy, {}, "KASSE-2", "Kai");
  EXPECT_EQ(again.ready, "ready 0");
}

// While we have the file open for writing, a writer sharing reading alone,
// the engine's shared open fails with a sharing violation and it writes no
// lock file; once we have closed it, the engine gets in.
TEST(InUse, OurWriterKeepsTheEngineOut) {
  Copy copy("front desk.kpx");
  {
    const auto ours =
        Database::Open(copy.file(), OpenOptions{std::string(settings::DatabasePassword), false});
    Child holder(JET_HOLDER_PATH, Holder::Args(copy, {}, "FRONTDESK", "Admin"));
    EXPECT_EQ(holder.ReadLine(), "cannot open: error 32");  // ERROR_SHARING_VIOLATION
    EXPECT_EQ(holder.Wait(), 3);
    EXPECT_EQ(copy.Beside(), (std::set<std::string>{"front desk.kpx"}));
  }
  Holder holder(copy, {}, "FRONTDESK", "Admin");
  EXPECT_EQ(holder.ready, "ready 0");
}

// A report that another program holds open without sharing (a PDF viewer
// does) cannot be replaced: the run is refused before anything is
// repaired, and the old report and the layout file stay as they were.
TEST(InUse, ReportHeldOpenIsRefusedBeforeAnyRepair) {
  Copy copy("front desk.kpx");
  const fs::path report = copy.dir.path / "report.pdf";
  const std::string old = "%PDF-1.4 the old report";
  {
    HANDLE h = CreateFileW(report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, old.data(), static_cast<DWORD>(old.size()), &n, nullptr);
    CloseHandle(h);
  }
  const std::vector<uint8_t> before = ReadAll(copy.path);
  // This process is the other program: kpxcheck runs as a child.
  HANDLE held = CreateFileW(report.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto run = Kpxcheck({"repair", "--report=" + Utf8(report), copy.file()});
  CloseHandle(held);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("cannot write the report"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("nothing was repaired"), std::string::npos) << run.output;
  EXPECT_EQ(ReadAll(copy.path), before);
  const std::vector<uint8_t> report_now = ReadAll(report);
  EXPECT_EQ(std::string(report_now.begin(), report_now.end()), old);
  EXPECT_EQ(copy.Beside(), (std::set<std::string>{"front desk.kpx", "report.pdf"}));
}

}  // namespace
