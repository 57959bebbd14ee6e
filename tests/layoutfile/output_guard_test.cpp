// Which paths may be written as outputs: never a file the run has open, by
// whatever name, nor any database; and a finished output put into place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "layoutfile/error.h"
#include "layoutfile/os/output_file.h"
#include "layoutfile/pager/output_guard.h"

namespace layoutfile {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class OutputGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kpx-output-guard-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

// Page 0 begins with a zero byte, three more, then the engine's name.
std::string Start(const std::string& engine) { return std::string("\0\1\0\0", 4) + engine + '\0'; }

TEST_F(OutputGuardTest, RefusesOpenFilesByIdentityAndDatabasesByTheirFirstPage) {
  // The open file is no database here, so only its identity can refuse it.
  const std::string open = Write("open.kpx", "plain bytes");
  std::error_code link_error;
  fs::create_symlink(open, dir_ / "link.pdf", link_error);
  fs::create_hard_link(open, dir_ / "hard.pdf");
  struct Case {
    const char* what;
    std::string path;
    std::string says;  // empty: may be written
  };
  const std::vector<Case> cases = {
      {"the open file", open, "it is the layout file itself"},
      {"a hard link", (dir_ / "hard.pdf").string(), "'" + open + "' under another name"},
      {"another spelling", (dir_ / "sub" / ".." / "open.kpx").string(), "under another name"},
      {"a Jet database named .txt", Write("jet.txt", Start("Standard Jet DB") + "rest"),
       "it is a database"},
      {"an ACE database named .pdf", Write("ace.pdf", Start("Standard ACE DB")), "it is a database"},
      {"a name cut short", Write("short.pdf", Start("Standard Jet").substr(0, 12)), ""},
      {"an empty file", Write("empty.pdf", ""), ""},
      {"an ordinary file", Write("old.pdf", "%PDF-1.4"), ""},
      {"no file yet", (dir_ / "new.pdf").string(), ""},
  };
  for (const Case& c : cases) {
    const std::string why = WhyNotOutput(c.path, {Write("other.kpx", "x"), open});
    if (!c.says.empty()) {
      EXPECT_THAT(why, HasSubstr(c.says)) << c.what;
    } else {
      EXPECT_EQ(why, "") << c.what;
    }
  }
  if (!link_error) {
    EXPECT_THAT(WhyNotOutput((dir_ / "link.pdf").string(), {open}), HasSubstr("under another name"));
  }
  // Nothing open: the open file is an ordinary file like any other.
  EXPECT_EQ(WhyNotOutput(open, {}), "");
}

TEST_F(OutputGuardTest, AFinishedFileReplacesTheOldOneOrLeavesBothAsTheyWere) {
  const std::string target = Write("report.pdf", "old");
  const std::string draft = output_file::CreateBeside(target);
  EXPECT_EQ(fs::path(draft).parent_path(), dir_);
  EXPECT_NE(output_file::CreateBeside(target), draft);  // each a new file of its own
  std::ofstream(draft, std::ios::binary) << "new";
  output_file::ReplaceWith(draft, target);
  EXPECT_EQ(Read(target), "new");
  EXPECT_FALSE(fs::exists(draft));

  // A folder in the place: nothing replaced, the draft still there.
  fs::create_directories(dir_ / "taken" / "inside");
  const std::string second = output_file::CreateBeside(target);
  std::ofstream(second, std::ios::binary) << "second";
  EXPECT_THROW(output_file::ReplaceWith(second, (dir_ / "taken").string()), Error);
  EXPECT_EQ(Read(second), "second");
  EXPECT_TRUE(fs::exists(dir_ / "taken" / "inside"));

  EXPECT_THROW(output_file::CreateBeside((dir_ / "no-such-folder" / "r.pdf").string()), Error);
}

}  // namespace
}  // namespace layoutfile
