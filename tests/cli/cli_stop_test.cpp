// kpxcheck repair stopped by SIGINT or SIGTERM in the middle of a real run:
// the commit under way completes, no journal is left, the listing printed
// is exactly what the file holds, and the exit status tells the signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "inspection/layout_files.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/synthetic.h"

namespace inspection::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// kpxcheck in the background; the report's renderer draws without a display.
class Child : public ChildProcess {
 public:
  explicit Child(const std::vector<std::string>& args)
      : ChildProcess(KPXCHECK_PATH, args, Terminal::kNone, {"QT_QPA_PLATFORM=offscreen"}) {}
};

// Runs kpxcheck to its end.
// Runs kpxcheck to its end: its standard output.
std::string RunToEnd(const std::vector<std::string>& args, int* status) {
  Child child(args);
  *status = child.Finish();
  return child.out;
}

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("{")) lines.push_back(json::parse(line));
  }
  return lines;
}

std::timespec ModifiedAt(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// Waits until the first commit has changed `path`: the run is under way.
bool WaitForFirstCommit(const std::string& path, std::timespec before) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    const std::timespec now = ModifiedAt(path);
    if (now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// The faulty pages that `kpxcheck inspect` finds in the file now.
std::set<std::string> FaultyPages(const std::string& path) {
  int status = 0;
  const std::string inspect = RunToEnd({"inspect", "--json", path}, &status);
  std::set<std::string> pages;
  for (const json& line : JsonLines(inspect)) {
    for (const json& p : line["pages"]) pages.insert(p["page"].get<std::string>());
  }
  return pages;
}

// keydata by (page, button name), as `kpxcheck dump` reads the file.
std::map<std::pair<std::string, std::string>, int64_t> KeysByButton(const std::string& path) {
  int status = 0;
  const std::string dump = RunToEnd({"dump", path, "BUTTONTB"}, &status);
  std::map<std::pair<std::string, std::string>, int64_t> keys;
  for (const json& row : JsonLines(dump)) {
    if (row["buttonname"].is_null() || row["keydata"].is_null()) continue;
    keys[{row["pagename"], row["buttonname"]}] = row["keydata"].get<int64_t>();
  }
  return keys;
}

// Every page a file's listing calls repaired is repaired in the file, with
// exactly the keys listed, and every faulty page it does not list is left
// as it was. Returns the number of pages listed as repaired.
size_t ExpectListingMatchesFile(const json& listing, const std::string& path,
                                const std::set<std::string>& faulty_before) {
  const std::set<std::string> faulty_now = FaultyPages(path);
  const auto keys = KeysByButton(path);
  std::set<std::string> repaired;
  for (const json& p : listing["pages"]) {
    if (p["status"] != "repaired") continue;
    repaired.insert(p["page"].get<std::string>());
    for (const json& c : p["changes"]) {
      const auto key = keys.find({p["page"], c["button"]});
      EXPECT_TRUE(key != keys.end() && key->second == c["new"].get<int64_t>())
          << p["page"] << " " << c["button"];
    }
  }
  std::set<std::string> expected_left;
  for (const std::string& page : faulty_before) {
    if (!repaired.count(page)) expected_left.insert(page);
  }
  EXPECT_EQ(faulty_now, expected_left) << path;
  EXPECT_FALSE(fs::exists(path + "-journal")) << path;
  return repaired.size();
}

class StopTest : public ::testing::Test {
 protected:
  // Over a thousand faulty pages: page by page commits take seconds.
  void SetUp() override {
    mklayout::SyntheticOptions o;
    o.pages = 2000;
    o.buttons_per_page = 10;
    o.fault_rate = 0.2;
    o.seed = 1;
    original_ = (dir_.path() / "original.kpx").string();
    mklayout::WriteFile(mklayout::SyntheticLayout(o), original_);
    faulty_ = FaultyPages(original_);
    ASSERT_GT(faulty_.size(), 1000u);
  }
  std::string Copy(const std::string& name) const {
    const fs::path to = dir_.path() / name;
    fs::create_directories(to.parent_path());
    fs::copy_file(original_, to);
    return to.string();
  }

  TempDir dir_;
  std::string original_;
  std::set<std::string> faulty_;
};

TEST_F(StopTest, StoppedRepairListsExactlyWhatItWroteAndExitsWithTheSignal) {
  struct Case {
    int signal;
    bool json;
    int status;
    const char* name;
  };
  for (const Case c : {Case{SIGINT, true, 130, "SIGINT"}, Case{SIGTERM, false, 143, "SIGTERM"}}) {
    const std::string file = Copy(std::string("stopped-") + c.name + ".kpx");
    std::vector<std::string> args{"repair", "--commit-every", "1", file};
    if (c.json) args.insert(args.begin() + 1, "--json");
    const std::timespec before = ModifiedAt(file);
    Child child(args);
    ASSERT_TRUE(WaitForFirstCommit(file, before)) << c.name;
    child.Signal(c.signal);
    EXPECT_EQ(child.Finish(), c.status) << c.name << "\n" << child.err;
    EXPECT_FALSE(fs::exists(file + "-journal")) << c.name;
    if (c.json) {
      const std::vector<json> lines = JsonLines(child.out);
      ASSERT_EQ(lines.size(), 1u) << child.out;
      EXPECT_EQ(lines[0]["interrupted"], true);
      EXPECT_FALSE(lines[0].contains("message"));
      const size_t repaired = ExpectListingMatchesFile(lines[0], file, faulty_);
      EXPECT_GT(repaired, 0u);
      EXPECT_LT(repaired, faulty_.size());
    } else {
      EXPECT_THAT(child.out, HasSubstr("\ninterrupted by SIGTERM: the repairs listed are written"));
      EXPECT_THAT(child.out, ::testing::Not(HasSubstr("Inspection complete.")));
      // As many pages listed as repaired as have left the faulty ones.
      size_t listed = 0;
      for (size_t at = 0; (at = child.out.find("\n    repaired, ", at)) != std::string::npos;
           ++at) {
        ++listed;
      }
      EXPECT_GT(listed, 0u);
      EXPECT_EQ(faulty_.size() - FaultyPages(file).size(), listed);
    }
    int status = -1;
    RunToEnd({"check", file}, &status);
    EXPECT_EQ(status, 0) << c.name;
  }
}

// The report asked for is written for the pages repaired before the stop.
TEST_F(StopTest, StoppedRepairStillWritesItsReport) {
  const fs::path renderer = fs::path(KPXCHECK_PATH).parent_path() / "kpxcheck-render";
  if (!fs::exists(renderer)) GTEST_SKIP() << "built without the desktop program";
  const std::string file = Copy("reported.kpx");
  const std::string pdf = (dir_.path() / "reported.pdf").string();
  const std::timespec before = ModifiedAt(file);
  Child child({"repair", "--json", "--commit-every=1", "--report=" + pdf, file});
  ASSERT_TRUE(WaitForFirstCommit(file, before));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Finish(), 130) << child.err;
  const std::vector<json> lines = JsonLines(child.out);
  ASSERT_EQ(lines.size(), 1u) << child.out;
  EXPECT_EQ(lines[0]["interrupted"], true);
  ExpectListingMatchesFile(lines[0], file, faulty_);
  std::ifstream report(pdf, std::ios::binary);
  std::string head(5, '\0');
  report.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-") << child.err;
}

// A folder run stops starting files; the files under way stop between
// pages, each printed as far as it went; the summary says so.
TEST_F(StopTest, StoppedFolderRunStartsNoFurtherFileAndSaysSo) {
  std::vector<std::string> files;
  for (const char* name : {"a.kpx", "b.kpx", "c.kpx", "d.kpx", "e.kpx", "f.kpx"}) {
    files.push_back(Copy(std::string("folder/") + name));
  }
  const std::timespec before = ModifiedAt(files[0]);
  Child child(
      {"repair", "--json", "--commit-every", "1", "-j2", (dir_.path() / "folder").string()});
  ASSERT_TRUE(WaitForFirstCommit(files[0], before));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Finish(), 130) << child.err;
  const std::vector<json> lines = JsonLines(child.out);
  ASSERT_GE(lines.size(), 2u) << child.out;
  const json& summary = lines.back()["summary"];
  EXPECT_EQ(summary["interrupted"], true);
  const size_t listed = lines.size() - 1;
  EXPECT_EQ(summary["files"], listed);
  EXPECT_EQ(summary["not_started"], files.size() - listed);
  EXPECT_GE(summary["not_started"].get<size_t>(), 1u);
  for (size_t k = 0; k < files.size(); ++k) {
    if (k < listed) {
      EXPECT_EQ(lines[k]["file"], files[k]);
      ExpectListingMatchesFile(lines[k], files[k], faulty_);
    } else {
      EXPECT_EQ(ReadBytes(files[k]), ReadBytes(original_)) << files[k];
    }
  }
}

}  // namespace
}  // namespace inspection::testing
