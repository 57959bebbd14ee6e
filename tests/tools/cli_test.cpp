// The kpx-mklayout command: exit codes and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "oracle_support.h"

namespace mklayout::testing {
namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("cli"); }
  void TearDown() override { fs::remove_all(dir_); }
  CommandResult Run(const std::string& args) {
    return RunCommand(std::string(KPX_MKLAYOUT) + " " + args);
  }
  fs::path dir_;
};

TEST_F(CliTest, WritesTheDescribedFile) {
  std::ofstream(dir_ / "d.json")
      << R"({"tables": [{"name": "T", "columns": [{"name": "a", "type": "Long"}], "rows": [[5]]}]})";
  CommandResult r = Run((dir_ / "d.json").string() + " " + (dir_ / "out.kpx").string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(MdbToolsTables(dir_ / "out.kpx"), std::vector<std::string>{"T"});
}

TEST_F(CliTest, ErrorsNameTheKeyAndExitOne) {
  std::ofstream(dir_ / "bad.json") << R"({"tables": [], "format": "jet9"})";
  CommandResult r = Run((dir_ / "bad.json").string() + " " + (dir_ / "out.kpx").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("format: must be"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.kpx"));
  EXPECT_EQ(Run((dir_ / "missing.json").string() + " x").status, 1);
}

TEST_F(CliTest, UsageErrorsExitTwo) {
  EXPECT_EQ(Run("").status, 2);
  EXPECT_EQ(Run("only-one-argument").status, 2);
  EXPECT_EQ(Run("--synthetic --pages 3").status, 2);
  EXPECT_EQ(Run("--synthetic --bogus 1 out.kpx").status, 2);
}

TEST_F(CliTest, SyntheticFileIsReproducible) {
  const std::string args =
      "--synthetic --pages 30 --buttons-per-page 10 --fault-rate 0.2 --seed 5 ";
  ASSERT_EQ(Run(args + (dir_ / "a.kpx").string()).status, 0);
  ASSERT_EQ(Run(args + "--format jet4 " + (dir_ / "b.kpx").string()).status, 0);
  ASSERT_EQ(Run(args + (dir_ / "c.kpx").string()).status, 0);
  EXPECT_EQ(RunCommand("cmp " + (dir_ / "a.kpx").string() + " " + (dir_ / "c.kpx").string()).status,
            0);
  CommandResult ver = RunCommand("mdb-ver " + (dir_ / "b.kpx").string());
  EXPECT_EQ(ver.out, "JET4\n");
  EXPECT_EQ(Run("--synthetic --pages 3 --buttons-per-page 2 --fault-rate 2 --seed 1 " +
                (dir_ / "d.kpx").string())
                .status,
            1);
}

}  // namespace
}  // namespace mklayout::testing
