// kpxcheck.exe as a technician uses it from cmd, which hands wildcards and
// "/?" to the program as typed: `inspect *.kpx` (and a wildcard in a folder
// part) inspects the matching files, "/?" shows the help, the help speaks
// of Ctrl+C rather than signals, and a folder walk goes below MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "write/write_support.h"

namespace fs = std::filesystem;

using windows_test::RunToEnd;

namespace {

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path Sample() { return fs::path(KPX_SOURCE_DIR) / "examples" / "sample.kpx"; }

windows_test::Run Kpxcheck(const std::vector<std::string>& args) {
  return RunToEnd(KPXCHECK_PATH, args);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The test's own current folder, put back when done.
struct InFolder {
  explicit InFolder(const fs::path& folder) : before(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(before); }
  fs::path before;
};

TEST(Console, WildcardsStandForTheFilesTheyMatch) {
  write_test::TempDir dir("wildcards");
  for (const char* name : {"front.kpx", "SIDE.KPX",
                           "sub dir\\Gr\xC3\xBC\xC3\x9F"
                           "e\\back.kpx",
                           "sub dir\\Caf\xC3\xA9\\bar.KPX"}) {
    const fs::path path = dir.path / PathOf(name);
    fs::create_directories(path.parent_path());
    fs::copy_file(Sample(), path);
  }
  InFolder here(dir.path);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;  // each named once in the output
  };
  const Case cases[] = {
      {{"inspect", "*.kpx"}, {"front.kpx", "SIDE.KPX"}},
      {{"inspect", "s*.kpx"}, {"SIDE.KPX"}},
      {{"inspect", "sub dir\\*\\*.KPX"},
       {"sub dir\\Caf\xC3\xA9\\bar.KPX",
        "sub dir\\Gr\xC3\xBC\xC3\x9F"
        "e\\back.kpx"}},
  };
  for (const Case& c : cases) {
    const windows_test::Run run = Kpxcheck(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run.status, 1) << run.output;  // the sample's findings
    EXPECT_EQ(run.output.find("Invalid name"), std::string::npos) << run.output;
    for (const std::string& file : c.files) EXPECT_EQ(Count(run.output, file), 1u) << run.output;
  }
  // Nothing matches: the name as typed, with the error a missing file gets.
  const windows_test::Run none = Kpxcheck({"inspect", "*.none"});
  EXPECT_EQ(none.status, 2) << none.output;
  EXPECT_NE(none.output.find("'*.none'"), std::string::npos) << none.output;
}

TEST(Console, SlashQuestionMarkShowsTheHelpInTheWordsOfWindows) {
  const windows_test::Run help = Kpxcheck({"/?"});
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_EQ(help.output.rfind("Usage: kpxcheck", 0), 0u) << help.output;
  const windows_test::Run command = Kpxcheck({"repair", "/?"});
  EXPECT_EQ(command.status, 0) << command.output;
  EXPECT_EQ(command.output.rfind("Usage: kpxcheck repair", 0), 0u) << command.output;
  for (const windows_test::Run* run : {&help, &command}) {
    EXPECT_NE(run->output.find("Ctrl+C"), std::string::npos) << run->output;
    EXPECT_EQ(run->output.find("SIGINT"), std::string::npos) << run->output;
    EXPECT_EQ(run->output.find("terminal"), std::string::npos) << run->output;
  }
}

// \\?\ lifts MAX_PATH for the test's own set-up, as it does for kpxcheck.
std::wstring Long(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).wstring(); }

TEST(Console, FolderWalkGoesBeyondMaxPath) {
  write_test::TempDir dir("long-path");
  // A folder path of more than 272 characters, a layout file below it.
  fs::path deep = dir.path;
  while (deep.wstring().size() < 300) {
    deep /= std::wstring(40, L'd') + std::to_wstring(deep.wstring().size());
    ASSERT_TRUE(CreateDirectoryW(Long(deep).c_str(), nullptr)) << GetLastError();
  }
  const fs::path file = deep / L"deep.kpx";
  ASSERT_TRUE(CopyFileW(Long(Sample()).c_str(), Long(file).c_str(), TRUE)) << GetLastError();
  ASSERT_GT(Utf8(file).size(), 320u);

  const windows_test::Run walk = Kpxcheck({"inspect", "-r", Utf8(dir.path)});
  EXPECT_EQ(walk.status, 1) << walk.output;
  EXPECT_NE(walk.output.find(Utf8(file)), std::string::npos) << walk.output;
  EXPECT_EQ(walk.output.find("Cannot read folder"), std::string::npos) << walk.output;
  EXPECT_NE(walk.output.find("0 errors"), std::string::npos) << walk.output;

  // Named directly and repaired in place: its journal goes beside it too.
  const windows_test::Run repair = Kpxcheck({"repair", Utf8(file)});
  EXPECT_EQ(repair.status, 1) << repair.output;  // one of its pages cannot be repaired
  const windows_test::Run after = Kpxcheck({"inspect", "-r", Utf8(dir.path)});
  EXPECT_EQ(after.status, 1) << after.output;
  EXPECT_NE(after.output.find("0 errors"), std::string::npos) << after.output;
  EXPECT_NE(after.output, walk.output) << "the repair changed nothing";
  // Nothing is left beside it: the journal was made and removed.
  std::vector<std::wstring> beside;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((Long(deep) + L"\\*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    if (data.cFileName[0] != L'.') beside.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  EXPECT_EQ(beside, std::vector<std::wstring>{L"deep.kpx"});
}

}  // namespace
