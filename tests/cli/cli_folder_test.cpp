// kpxcheck inspect / repair over folders: which files a folder stands for,
// the order and summary whatever the number of workers, files that fail
// among others, and the progress bar that only a terminal gets.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "inspection/layout_files.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/synthetic.h"

namespace inspection::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<json> objects;  // stdout's JSON lines
  json summary;               // the last of them, if it is the summary

  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const json& o : objects) {
      if (o.contains("file")) files.push_back(o["file"]);
    }
    return files;
  }
};

// Runs kpxcheck without a shell, its streams as `terminal` says.
CliResult Kpxcheck(const std::vector<std::string>& args, Terminal terminal = Terminal::kNone) {
  ChildProcess child(KPXCHECK_PATH, args, terminal);
  CliResult run;
  run.status = child.Finish();
  run.out = std::move(child.out);
  run.err = std::move(child.err);
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{")) run.objects.push_back(json::parse(line));
  }
  if (!run.objects.empty() && run.objects.back().contains("summary")) {
    run.summary = run.objects.back()["summary"];
  }
  return run;
}

json Summary(int files, int clean, int findings, int repaired, int unrepairable, int errors) {
  return {{"files", files},
          {"clean", clean},
          {"with_findings", findings},
          {"repaired_pages", repaired},
          {"unrepairable_pages", unrepairable},
          {"errors", errors}};
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "layouts";
    fs::create_directories(root_ / "sub" / "deeper");
    Faulty("layouts/a.kpx");
    Clean("layouts/B.KPX");
    Faulty("layouts/c.Kpx");
    Faulty("layouts/a.kpx.bak");
    std::ofstream(root_ / "notes.txt") << "not a layout file";
    Clean("layouts/sub/d.kpx");
    Faulty("layouts/sub/deeper/e.kpx");
    // A loop back up, and a second way into sub.
    fs::create_directory_symlink("..", root_ / "sub" / "loop");
    fs::create_directory_symlink("sub", root_ / "link_to_sub");
  }
  std::string Faulty(const std::string& file) {
    return WriteLayout(dir_, file,
                       {B("ABCDFront^Desk1", "OK.BTN", 40), B("ABCDFront^Desk1", "V", 7),
                        B("ABCDSecond^Desk2", "W", 9), B("ABCDSecond^Desk2", "X", 9)});
  }
  std::string Clean(const std::string& file) {
    return WriteLayout(dir_, file, {B("ABCDClean2", "A", 7)}, {}, mklayout::Format::kJet4);
  }
  std::string P(const std::string& rel) const { return (root_ / rel).string(); }

  TempDir dir_;
  fs::path root_;
};

TEST_F(FolderTest, FolderStandsForItsLayoutFilesInPathOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> files;
  };
  const std::string root = root_.string();
  const Case cases[] = {
      {"the folder alone: any letter case of .kpx, nothing else",
       {root},
       {P("B.KPX"), P("a.kpx"), P("c.Kpx")}},
      {"-r: every real folder once, the loop ended, sub under its own name",
       {"-r", root},
       {P("B.KPX"), P("a.kpx"), P("c.Kpx"), P("sub/d.kpx"), P("sub/deeper/e.kpx")}},
      {"a named file keeps its place and is taken whatever its name",
       {P("a.kpx.bak"), P("sub")},
       {P("a.kpx.bak"), P("sub/d.kpx")}},
      {"through a link to a folder", {P("link_to_sub")}, {P("link_to_sub/d.kpx")}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"inspect", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult run = Kpxcheck(args);
    EXPECT_THAT(run.Files(), ElementsAreArray(c.files)) << c.what << "\n" << run.err;
    EXPECT_EQ(run.summary["files"], c.files.size()) << c.what;
  }
}

TEST_F(FolderTest, ResultsAndSummaryAreTheSameWhateverTheNumberOfWorkers) {
  for (int i = 0; i < 12; ++i) {
    if (i % 3 == 0) {
      Clean("layouts/sub/many-" + std::to_string(i) + ".kpx");
    } else {
      Faulty("layouts/sub/many-" + std::to_string(i) + ".kpx");
    }
  }
  std::ofstream(root_ / "sub" / "broken.kpx") << std::string(5000, 'x');

  const CliResult one = Kpxcheck({"inspect", "--json", "-r", "-j", "1", root_.string()});
  EXPECT_EQ(one.status, 2) << one.err;
  // a, B, c, d, e, the twelve and the broken file; B, d and every third are clean.
  EXPECT_EQ(one.summary, Summary(18, 6, 11, 0, 0, 1));
  for (const char* jobs : {"-j2", "-j8"}) {
    const CliResult many = Kpxcheck({"inspect", "--json", "-r", jobs, root_.string()});
    EXPECT_EQ(many.out, one.out) << jobs;
    EXPECT_EQ(many.status, one.status) << jobs;
  }

  // The text form: one line per file, then the summary line.
  const CliResult text = Kpxcheck({"inspect", "-r", "-j", "3", root_.string()});
  std::vector<std::string> lines;
  std::istringstream in(text.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 19u) << text.out;
  EXPECT_EQ(lines[0], P("B.KPX") + " (jet4): clean");
  EXPECT_EQ(lines[1], P("a.kpx") + " (jet3): 2 pages with findings");
  EXPECT_EQ(lines.back(), "18 files: 6 clean, 11 with findings, 1 error");
  EXPECT_THAT(text.out, HasSubstr(P("sub/broken.kpx") + ": error 3343\n"));
  EXPECT_THAT(text.err, HasSubstr(P("sub/broken.kpx") + ": error 3343: "));
}

TEST_F(FolderTest, ExitStatusIsTheWorstOverAllFiles) {
  const fs::path clean_only = dir_.path() / "clean";
  fs::create_directory(clean_only);
  Clean("clean/one.kpx");
  Clean("clean/two.kpx");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"inspect", clean_only.string()}, 0},
      {{"inspect", root_.string()}, 1},
      {{"inspect", clean_only.string(), (dir_.path() / "missing.kpx").string()}, 2},
      {{"inspect", (dir_.path() / "no-such-folder").string()}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kpxcheck(c.args).status, c.status) << c.args.back();
  }
  // Nothing found to inspect: the summary still comes, and the run fails.
  fs::create_directory(dir_.path() / "empty");
  const CliResult empty = Kpxcheck({"inspect", "--json", (dir_.path() / "empty").string()});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.summary, Summary(0, 0, 0, 0, 0, 0));
}

TEST_F(FolderTest, RepairGoesOnPastALockedAndADamagedFile) {
  // A writer of another program holds one file; another is not a database.
  const std::string locked = P("c.Kpx");
  const int fd = ::open(locked.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  std::ofstream(root_ / "damaged.kpx") << std::string(3000, 'd');
  const std::vector<uint8_t> locked_before = ReadBytes(locked);

  const CliResult run = Kpxcheck({"repair", "--json", "-r", "-j", "2", root_.string()});
  ::close(fd);
  EXPECT_EQ(run.status, 2) << run.err;
  // a and e: two pages repaired each; c locked, the damaged file unreadable.
  EXPECT_EQ(run.summary, Summary(6, 2, 2, 4, 0, 2));
  std::map<std::string, json> by_file;
  for (const json& o : run.objects) {
    if (o.contains("file")) by_file[o["file"]] = o;
  }
  EXPECT_EQ(by_file[locked]["error"]["number"], 3045);
  EXPECT_EQ(by_file[P("damaged.kpx")]["error"]["number"], 3343);
  EXPECT_EQ(ReadBytes(locked), locked_before);
  EXPECT_EQ(Kpxcheck({"inspect", P("a.kpx"), P("sub/deeper/e.kpx")}).status, 0);

  // Unreadable by permission: only an ordinary user can be refused.
  if (::geteuid() != 0) {
    fs::permissions(P("a.kpx"), fs::perms::none);
    fs::permissions(root_ / "sub" / "deeper", fs::perms::none);
    const CliResult refused = Kpxcheck({"inspect", "--json", "-r", root_.string()});
    fs::permissions(root_ / "sub" / "deeper", fs::perms::owner_all);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.summary["errors"], 3) << refused.out;  // a, the folder, damaged
  }
}

TEST_F(FolderTest, ProgressBarOnlyOnATerminal) {
  struct Case {
    bool terminal;
    bool json;
  };
  for (const Case c :
       {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    std::vector<std::string> args{"inspect", "-r", root_.string()};
    if (c.json) args.push_back("--json");
    const CliResult run = Kpxcheck(args, c.terminal ? Terminal::kStderr : Terminal::kNone);
    EXPECT_EQ(run.status, 1);
    if (c.terminal) {
      EXPECT_THAT(run.err, HasSubstr("] 5/5 files")) << "json " << c.json;
      // It is cleared at the end; the listing on stdout never holds it.
      EXPECT_THAT(run.err, HasSubstr("\r\033[K"));
    } else {
      EXPECT_EQ(run.err, "") << "json " << c.json;
    }
    EXPECT_THAT(run.out, Not(HasSubstr("files\r"))) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("[#")));
  }
}

// What a terminal shows of `text`, line by line: a carriage return goes back
// to the start of the line, ESC [ K erases from there to its end.
std::vector<std::string> Shown(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  size_t column = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (text[k] == '\r') {
      column = 0;
    } else if (text.compare(k, 3, "\033[K") == 0) {
      line.resize(column);
      k += 2;
    } else {
      if (column < line.size()) {
        line[column] = text[k];
      } else {
        line += text[k];
      }
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Result lines on stdout and error messages on stderr, on the terminal the
// bar is drawn on: the bar is gone before each of them, whatever the number
// of workers.
TEST_F(FolderTest, ProgressBarNeverMixesWithLinesOnTheSameTerminal) {
  std::ofstream(root_ / "damaged.kpx") << std::string(3000, 'd');
  std::ofstream(root_ / "sub" / "damaged.kpx") << std::string(3000, 'd');
  for (const char* jobs : {"1", "3"}) {
    const CliResult run =
        Kpxcheck({"inspect", "-r", "-j", jobs, root_.string()}, Terminal::kBoth);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("] 7/7 files")) << "-j " << jobs;
    const std::vector<std::string> shown = Shown(run.err);
    int results = 0, errors = 0;
    for (const std::string& line : shown) {
      if (line.starts_with(root_.string())) {
        ++results;
      } else if (line.starts_with("kpxcheck: ")) {
        ++errors;
      } else {
        EXPECT_THAT(line, ::testing::StartsWith("7 files: ")) << "-j " << jobs;
      }
      EXPECT_THAT(line, Not(HasSubstr("#"))) << "-j " << jobs;
      EXPECT_THAT(line, Not(HasSubstr("/7 files"))) << "-j " << jobs;
    }
    EXPECT_EQ(results, 7) << "-j " << jobs << ": " << run.err;
    EXPECT_EQ(errors, 2) << "-j " << jobs;
    ASSERT_FALSE(shown.empty());
    EXPECT_THAT(shown.back(), ::testing::StartsWith("7 files: ")) << run.err;
  }
}

// The drawn counts of pages of a terminal's text: (done, total) each time.
std::vector<std::pair<int, int>> DrawnPageCounts(const std::string& text) {
  const auto number = [](std::string digits) {
    std::erase(digits, ',');
    return std::stoi(digits);
  };
  std::vector<std::pair<int, int>> counts;
  static const std::regex drawn(R"(\] (?:[0-9,]+/[0-9,]+ files, )?([0-9,]+)/([0-9,]+) pages)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), drawn);
       it != std::sregex_iterator(); ++it) {
    counts.emplace_back(number((*it)[1]), number((*it)[2]));
  }
  return counts;
}

// One big file: the terminal follows its pages, from the moment they are
// counted up to the file's own number, for inspect and repair alike, alone
// or among a folder's files; the line is gone at the end, and nothing of it
// reaches a stream that is not a terminal.
TEST_F(FolderTest, ProgressFollowsThePagesOfTheFileUnderWay) {
  mklayout::SyntheticOptions big;
  big.pages = 400;
  big.buttons_per_page = 20;
  big.fault_rate = 0.02;
  const fs::path folder = dir_.path() / "big";
  fs::create_directory(folder);
  mklayout::WriteFile(mklayout::SyntheticLayout(big), folder / "big.kpx");
  const std::string file = (folder / "big.kpx").string();
  fs::copy_file(P("B.KPX"), folder / "small.kpx");
  struct Case {
    std::vector<std::string> args;
    bool seen_under_way;  // a count between none and all is drawn
  } cases[] = {
      {{"inspect", file}, false},
      {{"repair", "--dry-run", file}, false},
      {{"inspect", "-j", "1", folder.string()}, false},
      // A commit per page takes long enough for the count to be seen on its
      // way up.
      {{"repair", "--commit-every=1", file}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliResult run = Kpxcheck(c.args, Terminal::kBoth);
    const std::vector<std::pair<int, int>> counts = DrawnPageCounts(run.err);
    ASSERT_FALSE(counts.empty()) << run.err.substr(0, 600);
    // The big file's ordinary pages (a few of its names are reserved).
    const int pages = counts.front().second;
    EXPECT_GT(pages, 390);
    EXPECT_EQ(counts.front().first, 0);
    bool under_way = false;
    for (const auto& [done, total] : counts) {
      if (total == 1) continue;  // small.kpx
      EXPECT_EQ(total, pages);
      EXPECT_LE(done, total);
      under_way = under_way || (done > 0 && done < total);
    }
    if (c.seen_under_way) {
      EXPECT_TRUE(under_way) << run.err.substr(0, 600);
    }
    if (c.args.back() == folder.string()) {
      EXPECT_THAT(run.err, HasSubstr("] 0/2 files, 0/"));
      EXPECT_THAT(run.err, HasSubstr("] 1/2 files, 0/1 pages"));
    }
    for (const std::string& line : Shown(run.err)) {
      EXPECT_THAT(line, Not(HasSubstr("[#"))) << line;
      EXPECT_THAT(line, Not(HasSubstr("[."))) << line;
      EXPECT_THAT(line, Not(::testing::ContainsRegex("/[0-9,]+ pages"))) << line;
    }
    if (c.args[0] == "repair" && c.args[1] != "--dry-run") continue;  // repaired already
    const CliResult piped = Kpxcheck(c.args);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_THAT(piped.err, Not(::testing::ContainsRegex("/[0-9,]+ pages"))) << piped.err;
  }
}

}  // namespace
}  // namespace inspection::testing
