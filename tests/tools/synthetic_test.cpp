// Synthetic benchmark files: reproducible, realistic page names, the asked
// share of faulty buttons, and 200k buttons in seconds.
#include "tools/mklayout/synthetic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "layout_findings.h"
#include "oracle_support.h"
#include "tools/mklayout/builder.h"

namespace mklayout::testing {
namespace {

namespace fs = std::filesystem;

TEST(SyntheticTest, SameSeedSameFileOtherSeedOtherFile) {
  SyntheticOptions o{40, 20, 0.1, 7, Format::kJet3};
  std::vector<uint8_t> a = Build(SyntheticLayout(o));
  EXPECT_TRUE(a == Build(SyntheticLayout(o)));
  o.seed = 8;
  EXPECT_FALSE(a == Build(SyntheticLayout(o)));
}

TEST(SyntheticTest, PagesAreNamedLikeTheDevicesDo) {
  DatabaseSpec spec = SyntheticLayout({400, 5, 0, 1, Format::kJet3});
  std::set<std::string> pages;
  // The set drops repeats, so a count of exactly 400 proves that no two pages share a name.
  for (const Row& r : spec.tables[0].rows) pages.insert(r[0].s);
  EXPECT_EQ(pages.size(), 400u);
  EXPECT_TRUE(pages.count("MAIN") && pages.count("Main2") && pages.count("CONTROL"));
  // An ordinary name is KP, two digits, letters or carets, then one closing digit or capital.
  // KP00Front^Desk1 splits into KP, 00, Front^Desk and 1.
  const std::regex ordinary(R"(KP\d\d[A-Za-z^]+[0-9A-Z])");
  for (const std::string& p : pages) {
    if (p == "MAIN" || p == "Main2" || p == "CONTROL") continue;
    EXPECT_TRUE(std::regex_match(p, ordinary)) << p;
    EXPECT_EQ(p.find(' '), std::string::npos) << p;
  }
  EXPECT_TRUE(pages.count("KP00Front^Desk1"));
  std::set<std::string> line_pages;
  for (const Row& r : spec.tables[1].rows) line_pages.insert(r[0].s);
  EXPECT_GT(line_pages.size(), 100u);
  EXPECT_LT(line_pages.size(), 400u) << "some pages have no lines";
}

TEST(SyntheticTest, FaultRateIsTheShareOfFaultyButtons) {
  for (double rate : {0.0, 0.05, 0.2}) {
    DatabaseSpec spec = SyntheticLayout({500, 30, rate, 3, Format::kJet3});
    int faulty = 0;
    int buttons = 0;
    // The denominator grows by 30 for each page in the findings, so a fault-free page must appear
    // there too. The 30 has to match the buttons per page in the options above.
    for (const auto& [page, f] : FindingsByPage(spec.tables[0])) {
      faulty += f.faulty;
      buttons += 30;
    }
    double share = static_cast<double>(faulty) / buttons;
    if (rate == 0) {
      EXPECT_EQ(faulty, 0);
    } else {
      // A duplicate makes two buttons faulty, so the share runs above the rate.
      EXPECT_GT(share, rate * 0.7) << rate;
      // The band is wide on purpose: a rate of 0.05 accepts shares between 0.035 and 0.11, a rate
      // of 0.2 between 0.14 and 0.44.
      EXPECT_LT(share, rate * 2.2) << rate;
    }
  }
}

TEST(SyntheticTest, TwoHundredThousandButtonsInSecondsReadableByBothReaders) {
  fs::path dir = MakeTempDir("synthetic");
  for (Format format : {Format::kJet3, Format::kJet4}) {
    SCOPED_TRACE(format == Format::kJet3 ? "Jet3" : "Jet4");
    fs::path file = dir / "big.kpx";
    auto start = std::chrono::steady_clock::now();
    DatabaseSpec spec = SyntheticLayout({4000, 50, 0.05, 11, format});
    WriteFile(spec, file);
    // The clock covers generating the layout and writing the file. Reading it back comes later and
    // does not count towards the limit.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    EXPECT_LT(seconds, 10.0);
    // 4000 pages of 50 buttons each.
    ASSERT_EQ(spec.tables[0].rows.size(), 200000u);
    for (const TableSpec& t : spec.tables) {
      EXPECT_EQ(Sorted(MdbToolsRows(file, t)), Sorted(CanonicalRows(t, true))) << t.name;
      if (HaveMdbReader()) {
        // Unlike the sorted comparison above, this one also requires the rows in the order the
        // spec lists them, with empty text kept apart from null.
        EXPECT_EQ(MdbReaderRows(file, t, spec.password), CanonicalRows(t)) << t.name;
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mklayout::testing
