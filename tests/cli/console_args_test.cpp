// How kpxcheck.exe reads a command line that cmd passes on unexpanded:
// wildcards in any part of a path, matched without case, and "/?" for help.
// The matching runs on every platform ('/' separates there, '\' as well on
// Windows); only Windows' kpxcheck uses it.
#include "cli/console_args.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "write/write_support.h"

namespace fs = std::filesystem;
using kpxcheck::ConsoleArgs;
using kpxcheck::MatchingPaths;
using kpxcheck::WildcardMatch;

namespace {

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(WildcardMatch, MatchesAsConsoleProgramsDo) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.kpx", "front.kpx", true},
      {"*.kpx", "FRONT.KPX", true},
      {"*.KPX", "front.kpx", true},
      {"*.kpx", "front.kpx.bak", false},
      {"*.kpx", ".kpx", true},
      {"s*.kpx", "sample.kpx", true},
      {"s*.kpx", "front.kpx", false},
      {"?.kpx", "a.kpx", true},
      {"?.kpx", "ab.kpx", false},
      {"?.kpx", "ü.kpx", true},         // one letter, two bytes
      {"GRÜSSE*", "grüße.kpx", false},  // ß is no "SS"
      {"GRÜ*", "grüße.kpx", true},      // non-ASCII letters without case
      {"caf?.kpx", "Café.kpx", true},
      {"日本*", "日本.kpx", true},
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybzcz", false},
      {"**", "", true},
      {"*", "anything", true},
      {"a?c", "ac", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " against " << c.name;
  }
}

// A folder tree with layout files and other names beside them.
struct Tree {
  Tree() {
    for (const char* file :
         {"sample.kpx", "Second.KPX", "notes.txt", "sub dir/Grüße/a.kpx", "sub dir/Grüße/B.KPX",
          "sub dir/Café/c.kpx", "sub dir/x.kpx", "sub dir/plain.kpx/inner.kpx"}) {
      const fs::path path = dir.path / PathOf(file);
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
  }
  std::string At(const std::string& relative) const { return Utf8(dir.path) + "/" + relative; }
  write_test::TempDir dir{"console-args"};
};

TEST(MatchingPaths, ExpandsEveryPartOfThePathInNameOrder) {
  Tree tree;
  const std::string root = tree.At("");
  struct Case {
    std::string pattern;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {root + "*.kpx", {root + "Second.KPX", root + "sample.kpx"}},
      {root + "s*.kpx", {root + "Second.KPX", root + "sample.kpx"}},
      {root + "sa?ple.KPX", {root + "sample.kpx"}},
      // A wildcard in a folder part matches folders only; a folder named
      // like a layout file is matched by the last part as typed.
      {root + "sub dir/*/*.KPX",
       {root + "sub dir/Café/c.kpx", root + "sub dir/Grüße/B.KPX", root + "sub dir/Grüße/a.kpx",
        root + "sub dir/plain.kpx/inner.kpx"}},
      {root + "sub dir/*.kpx", {root + "sub dir/plain.kpx", root + "sub dir/x.kpx"}},
      {root + "s*/gr*/a.kpx", {root + "sub dir/Grüße/a.kpx"}},
      {root + "*.pdf", {}},
      {root + "missing/*.kpx", {}},
      {root + "sample.kpx", {}},  // no wildcard: left to the caller
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchingPaths(c.pattern), c.paths) << c.pattern;
  }
}

#ifdef _WIN32
TEST(MatchingPaths, TakesBackslashesAndKeepsThemAsTyped) {
  Tree tree;
  std::string root = Utf8(tree.dir.path.make_preferred()) + "\\";
  EXPECT_EQ(MatchingPaths(root + "sub dir\\*\\*.KPX"),
            (std::vector<std::string>{root + "sub dir\\Café\\c.kpx", root + "sub dir\\Grüße\\B.KPX",
                                      root + "sub dir\\Grüße\\a.kpx",
                                      root + "sub dir\\plain.kpx\\inner.kpx"}));
}
#endif

TEST(ConsoleArgs, ExpandsOperandsAndReadsSlashQuestionMarkAsHelp) {
  Tree tree;
  const std::string root = tree.At("");
  const std::vector<std::string> in = {
      "kpxcheck", "inspect", "/?", root + "s*.kpx", root + "*.none", "--report=" + root + "*.kpx",
      "-r"};
  const std::vector<std::string> out = {"kpxcheck",
                                        "inspect",
                                        "--help",
                                        root + "Second.KPX",
                                        root + "sample.kpx",
                                        root + "*.none",  // as typed: its own error follows
                                        "--report=" + root + "*.kpx",
                                        "-r"};
  EXPECT_EQ(ConsoleArgs(in), out);
}

}  // namespace
