// The committed sample files: identical to what their descriptions build,
// readable by both readers, and holding the pages the README promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "layout_findings.h"
#include "oracle_support.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/json_description.h"

namespace mklayout::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(KPX_SOURCE_DIR) / "examples";

// A file that cannot be opened yields an empty vector and no error, so callers that need a clear
// message check for existence first.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The result refers into `spec`, which must outlive it. The name is matched exactly, including
// case.
const TableSpec& Buttons(const DatabaseSpec& spec) {
  for (const TableSpec& t : spec.tables) {
    if (t.name == "BUTTONTB") return t;
  }
  throw std::runtime_error("no BUTTONTB");
}

TEST(ExamplesTest, CommittedFilesMatchTheirDescriptions) {
  // Counts the descriptions compared. An empty directory would otherwise run the loop zero times
  // and pass.
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".json") continue;
    fs::path kpx = fs::path(entry.path()).replace_extension(".kpx");
    SCOPED_TRACE(kpx.filename().string());
    ASSERT_TRUE(fs::exists(kpx)) << "run examples/regenerate.sh";
    // Compares whole files byte for byte, so Build must give the same bytes for the same
    // description on every run.
    EXPECT_TRUE(Build(LoadDescription(entry.path())) == ReadFile(kpx))
        << "out of date: run examples/regenerate.sh";
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

TEST(ExamplesTest, BothReadersReadTheSamples) {
  for (const char* name : {"sample", "clean"}) {
    SCOPED_TRACE(name);
    DatabaseSpec spec = LoadDescription(kExamples / (std::string(name) + ".json"));
    fs::path kpx = kExamples / (std::string(name) + ".kpx");
    for (const TableSpec& t : spec.tables) {
      // Both sides are sorted, so this reader is checked for content and not for order. The
      // optional reader below is compared unsorted and also gets the password.
      EXPECT_EQ(Sorted(MdbToolsRows(kpx, t)), Sorted(CanonicalRows(t, true))) << t.name;
      if (HaveMdbReader()) {
        EXPECT_EQ(MdbReaderRows(kpx, t, spec.password), CanonicalRows(t)) << t.name;
      }
    }
  }
}

TEST(ExamplesTest, SampleHasEveryKindOfPage) {
  DatabaseSpec spec = LoadDescription(kExamples / "sample.json");
  EXPECT_EQ(spec.format, Format::kJet3);
  EXPECT_TRUE(spec.password == "2913");
  auto pages = FindingsByPage(Buttons(spec));
  // Looks a page up without inserting it, as operator[] would, and names the absent page in the
  // exception.
  auto at = [&](const std::string& p) {
    auto it = pages.find(p);
    if (it == pages.end()) throw std::runtime_error("no page " + p);
    return it->second;
  };
  EXPECT_EQ(at("kp01front^desk1").faulty, 0) << "clean page";
  EXPECT_GT(at("kp01front^desk2").invalid, 0);
  EXPECT_EQ(at("kp01front^desk2").duplicate, 0) << "only invalid buttons";
  EXPECT_EQ(at("kp01bar2").invalid, 0);
  EXPECT_GT(at("kp01bar2").duplicate, 0) << "only duplicates";
  EXPECT_GT(at("kp01kitchen^left3").invalid, 0);
  EXPECT_GT(at("kp01kitchen^left3").duplicate, 0) << "both";
  EXPECT_GT(at("kp01o'brien^bar5").faulty, 0) << "apostrophe in the page name";
  EXPECT_EQ(at("kp01patio6").duplicate, 2) << "names differing in case are one page";
  int unrepairable = 0;
  // The comparison adds 0 or 1: a page with 3 faulty buttons and 2 free slots adds 1, one with 2
  // and 2 adds 0. The total of 1 and the check on kp01full^house4 together make that page the only
  // such one.
  for (const auto& [page, f] : pages) unrepairable += f.faulty > f.free_slots;
  EXPECT_EQ(unrepairable, 1);
  EXPECT_GT(at("kp01full^house4").faulty, at("kp01full^house4").free_slots);
  EXPECT_EQ(spec.tables.size(), 3u) << "an extra table";
  // Tables are taken by position, so sample.json must list the button table first and the line
  // table second.
  EXPECT_GT(spec.tables[0].columns.size(), 7u) << "extra button fields";
  EXPECT_GT(spec.tables[1].columns.size(), 4u) << "extra line fields";
}

TEST(ExamplesTest, CleanHasNoFindings) {
  DatabaseSpec spec = LoadDescription(kExamples / "clean.json");
  auto pages = FindingsByPage(Buttons(spec));
  // Keeps the loop below from passing on an empty map.
  EXPECT_GE(pages.size(), 2u);
  for (const auto& [page, f] : pages) EXPECT_EQ(f.faulty, 0) << page;
}

}  // namespace
}  // namespace mklayout::testing
