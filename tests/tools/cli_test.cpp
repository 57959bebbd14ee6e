// The kpx-mklayout command: exit codes and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "oracle_support.h"
#include "tools/mklayout/json_description.h"

namespace mklayout::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, removed afterwards with all that was written to it, so files
// from one test can't satisfy another.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("cli"); }
  void TearDown() override { fs::remove_all(dir_); }
  // The arguments become part of one command line and are split at spaces, so paths passed here
  // must not contain any.
  CommandResult Run(const std::string& args) {
    return RunCommand(std::string(KPX_MKLAYOUT) + " " + args);
  }
  fs::path dir_;
};

TEST_F(CliTest, WritesTheDescribedFile) {
  // The stream is a temporary: it is closed and flushed at the end of this statement, before the
  // command reads the file.
  std::ofstream(dir_ / "d.json")
      << R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Long"}], "rows": [[5]]}]})";
  CommandResult r = Run((dir_ / "d.json").string() + " " + (dir_ / "out.kpx").string());
  EXPECT_EQ(r.status, 0) << r.err;
  // Read back with separate tools, so a mistake shared by the project's own writer and reader
  // would still show.
  EXPECT_EQ(MdbToolsTables(dir_ / "out.kpx"), std::vector<std::string>{"T"});
}

TEST_F(CliTest, ErrorsNameTheKeyAndExitOne) {
  std::ofstream(dir_ / "bad.json") << R"({"tables": [], "format": "jet9"})";
  CommandResult r = Run((dir_ / "bad.json").string() + " " + (dir_ / "out.kpx").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("format: must be"), std::string::npos) << r.err;
  // A refused description must not leave an output file behind.
  EXPECT_FALSE(fs::exists(dir_ / "out.kpx"));
  // A description that can't be opened counts as a failed run, status 1, not as wrong usage,
  // status 2.
  EXPECT_EQ(Run((dir_ / "missing.json").string() + " x").status, 1);
}

// Status 2 is for a command line that can't be acted on: too few arguments, a synthetic run
// without its other options, or an unknown option.
TEST_F(CliTest, UsageErrorsExitTwo) {
  EXPECT_EQ(Run("").status, 2);
  EXPECT_EQ(Run("only-one-argument").status, 2);
  EXPECT_EQ(Run("--synthetic --pages 3").status, 2);
  EXPECT_EQ(Run("--synthetic --bogus 1 out.kpx").status, 2);
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  const CommandResult help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: kpx-mklayout DESCRIPTION.json OUT"), std::string::npos);
  EXPECT_NE(help.out.find("--index-page-keydata"), std::string::npos);
  // Help that was asked for is not an error, so nothing may reach standard error.
  EXPECT_EQ(help.err, "");
  const CommandResult version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kpx-mklayout 0.9.9\n");
}

// Files a and c use the same numbers but spell the options differently, as "--pages 30" and
// "--pages=30". Comparing them byte by byte therefore checks both that the seed fixes the content
// and that both spellings are read alike.
TEST_F(CliTest, SyntheticFileIsReproducible) {
  const std::string args =
      "--synthetic --pages 30 --buttons-per-page 10 --fault-rate 0.2 --seed 5 ";
  // ASSERT rather than EXPECT, because the comparisons below mean nothing without these files.
  ASSERT_EQ(Run(args + (dir_ / "a.kpx").string()).status, 0);
  ASSERT_EQ(Run(args + "--format jet4 " + (dir_ / "b.kpx").string()).status, 0);
  ASSERT_EQ(Run("--synthetic --pages=30 --buttons-per-page=10 --fault-rate=0.2 --seed=5 " +
                (dir_ / "c.kpx").string())
                .status,
            0);
  EXPECT_EQ(RunCommand("cmp " + (dir_ / "a.kpx").string() + " " + (dir_ / "c.kpx").string()).status,
            0);
  CommandResult ver = RunCommand("mdb-ver " + (dir_ / "b.kpx").string());
  EXPECT_EQ(ver.out, "JET4\n");
  // A rate of 2 is well-formed but out of range, so it exits 1 and not 2.
  EXPECT_EQ(Run("--synthetic --pages 3 --buttons-per-page 2 --fault-rate 2 --seed 1 " +
                (dir_ / "d.kpx").string())
                .status,
            1);
}

#ifdef KPXCHECK
// `kpxcheck check --json` of a file that must be healthy: its report.
nlohmann::json HealthyCheck(const fs::path& file) {
  // Output that isn't JSON makes parse throw, which fails the calling test; the status check
  // before it has by then printed what the checker said.
  CommandResult check = RunCommand(std::string(KPXCHECK) + " check --json " + file.string());
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  const nlohmann::json report = nlohmann::json::parse(check.out);
  EXPECT_TRUE(report["healthy"]) << check.out;
  return report;
}

// The sample layout with a (pagename, keydata) index, as the table designer
// adds one, written from JSON: the checker compares every entry with the
// rows, and both readers still read the file.
TEST_F(CliTest, PageKeyIndexFromJsonIsHealthyAndReadable) {
  std::ifstream in(fs::path(KPX_SOURCE_DIR) / "examples" / "sample.json");
  // The third argument keeps exceptions on for bad JSON, and the last lets the sample contain
  // comments, which the parser refuses by default.
  nlohmann::json d = nlohmann::json::parse(in, nullptr, true, /*ignore_comments=*/true);
  // A reference into d, so the indexes set here are part of what d.dump() writes below.
  nlohmann::json& buttons = d["tables"][0];
  ASSERT_EQ(buttons["name"], "BUTTONTB");
  // Four entries a page force a deep tree from a small table, which the depth check below relies
  // on. The second index covers descending order.
  buttons["indexes"] = nlohmann::json::parse(
      R"([{"name": "page_key", "columns": ["pagename", "keydata"], "page_entries": 4},
          {"name": "page_desc", "columns": ["pagename"], "ascending": [false]}])");
  for (const char* format : {"jet3", "jet4"}) {
    SCOPED_TRACE(format);
    d["format"] = format;
    std::ofstream(dir_ / "d.json") << d.dump();
    const fs::path out = dir_ / (std::string(format) + ".kpx");
    CommandResult r = Run((dir_ / "d.json").string() + " " + out.string());
    ASSERT_EQ(r.status, 0) << r.err;

    const nlohmann::json report = HealthyCheck(out);
    // Collects the indexes whose keys were really compared. An index the checker passed over would
    // be missing from the set, so a healthy report alone is not enough to pass.
    std::set<std::string> compared;
    for (const auto& idx : report["indexes"]) {
      if (idx["table"] == "BUTTONTB" && idx["keys_compared"] == true) {
        compared.insert(idx["index"].get<std::string>());
        if (idx["index"] == "page_key") {
          EXPECT_GE(idx["depth"].get<int>(), 3) << idx.dump();
        }
      }
    }
    EXPECT_EQ(compared, (std::set<std::string>{"page_key", "page_desc"})) << report.dump();

    // The expected rows come from the same JSON the command was given, so there is no second list
    // to keep in step.
    const TableSpec table = LoadDescription(dir_ / "d.json").tables[0];
    // Both sides are sorted because only the content matters here, not the order in which a reader
    // returns rows.
    EXPECT_EQ(Sorted(MdbToolsRows(out, table)), Sorted(CanonicalRows(table, true)));
    // This reader is optional; where it isn't installed, the checks above still count.
    if (HaveMdbReader()) {
      EXPECT_EQ(Sorted(MdbReaderRows(out, table, d["password"].get<std::string>())), Sorted(CanonicalRows(table)));
    }
  }
}

// Page names with any character of the file's text get their keys; the
// checker compares them with the rows.
TEST_F(CliTest, TextKeyOfAnyCharacterIsWrittenAndCompared) {
  for (const char* format : {"jet3", "jet4"}) {
    SCOPED_TRACE(format);
    std::ofstream(dir_ / "d.json") << std::string(R"j({"format": ")j") + format + R"j(", "tables": [{"name": "T",
        "columns": [{"name": "pagename", "type": "Text"}, {"name": "keydata", "type": "Long"}],
        "rows": [["KP01A", 7], ["KP01Caf\u00e9 & Bar (2/3)", 9], ["KP01Stra\u00dfe", 9]],
        "indexes": [{"name": "page_key", "columns": ["pagename", "keydata"], "unique": true}]}]})j";
    const fs::path out = dir_ / (std::string(format) + ".kpx");
    CommandResult r = Run((dir_ / "d.json").string() + " " + out.string());
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = HealthyCheck(out);
    for (const auto& idx : report["indexes"]) EXPECT_EQ(idx["keys_compared"], true) << idx.dump();
  }
}
#endif

}  // namespace
}  // namespace mklayout::testing
