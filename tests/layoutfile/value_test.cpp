// Value conversions and the date and currency texts.
#include "layoutfile/value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "value_print.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

// One conversion: a count of days from 1899-12-30, whose fraction is the time of day, and the
// exact text expected for it.
struct DateCase {
  double days;
  const char* text;
};

class FormatDateTimeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatDateTimeTest, Formats) {
  EXPECT_EQ(lf::FormatDateTime(GetParam().days), GetParam().text) << GetParam().days;
}

// A negative day number can't be split with floor: -1.25 is day -1 (1899-12-29) plus a quarter
// day, 06:00, where floor would give the 28th at 18:00. In the carry cases 1.9999999 lies under
// 0.01 seconds before midnight, so it rounds into day 2, while -1.9999999 is late on day -1 and
// rounds forward into day 0.
INSTANTIATE_TEST_SUITE_P(
    Dates, FormatDateTimeTest,
    ::testing::Values(
        DateCase{0, "1899-12-30T00:00:00"}, DateCase{1.5, "1899-12-31T12:00:00"},
        DateCase{44532, "2021-12-02T00:00:00"}, DateCase{36526.75, "2000-01-01T18:00:00"},
        DateCase{2958465, "9999-12-31T00:00:00"},
        DateCase{2958465.999988426, "9999-12-31T23:59:59"},
        // Negative day numbers: the fraction is still the time of that day.
        DateCase{-1, "1899-12-29T00:00:00"}, DateCase{-1.25, "1899-12-29T06:00:00"},
        DateCase{-0.5, "1899-12-30T12:00:00"}, DateCase{-657434, "0100-01-01T00:00:00"},
        DateCase{-657434.75, "0100-01-01T18:00:00"},
        // Rounding to the second can carry into the next day, both signs.
        DateCase{1.9999999, "1900-01-01T00:00:00"}, DateCase{-1.9999999, "1899-12-30T00:00:00"},
        DateCase{-2.9999999, "1899-12-29T00:00:00"},
        DateCase{0.5 / 86400 + 1e-9, "1899-12-30T00:00:01"},
        // Leap rules: 1900 is not a leap year, 2000 is.
        DateCase{60, "1900-02-28T00:00:00"}, DateCase{61, "1900-03-01T00:00:00"},
        DateCase{36585, "2000-02-29T00:00:00"}));

// NaN, infinity and numbers far beyond any calendar must give a fixed text, since converting such
// a double to an integer day is undefined in C++.
TEST(FormatDateTimeTest, NonsenseIsNotADate) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    EXPECT_EQ(lf::FormatDateTime(d), "invalid date") << d;
  }
  // The second argument replaces the T between date and time.
  EXPECT_EQ(lf::FormatDateTime(1.5, ' '), "1899-12-31 12:00:00");
}

// A currency is an integer count of ten-thousandths, so 12345 reads as 1.2345. The text has to
// come from integer arithmetic, as a double cannot hold all 19 digits of the largest value.
TEST(FormatCurrencyTest, ExactWithFourDecimals) {
  EXPECT_EQ(lf::FormatCurrency(0), "0.0000");
  EXPECT_EQ(lf::FormatCurrency(12345), "1.2345");
  // The whole part is 0 here, so the sign can't be taken from it.
  EXPECT_EQ(lf::FormatCurrency(-1), "-0.0001");
  EXPECT_EQ(lf::FormatCurrency(-10000), "-1.0000");
  EXPECT_EQ(lf::FormatCurrency(std::numeric_limits<int64_t>::max()), "922337203685477.5807");
  // The smallest int64_t has no positive counterpart, so negating it before printing would
  // overflow.
  EXPECT_EQ(lf::FormatCurrency(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");
}

// Sets the raw fields directly, so a test can build kinds and contents without going through a
// named factory.
lf::Value Of(lf::Value::Kind kind, int64_t i, double d = 0, std::string s = {}) {
  return {kind, i, d, std::move(s)};
}

// A value converts only when nothing is lost. Currency 30000 is exactly 3, but 30001 leaves a
// remainder of 1 and gives nothing. The doubles at 1e19 lie past the int64_t range of about
// 9.22e18, so the range has to be checked before the cast. Dates and texts give nothing even when
// they look whole, such as 2.0 or "12".
TEST(ValueTest, AsIntegerOnlyForWholeNumbersThatFit) {
  using K = lf::Value::Kind;
  struct Case {
    lf::Value value;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {lf::Value::Int(-7), -7},
      {lf::Value::Bool(true), 1},
      {Of(K::kCurrency, 30000), 3},
      {Of(K::kCurrency, -30000), -3},
      {Of(K::kCurrency, 30001), std::nullopt},
      {Of(K::kCurrency, std::numeric_limits<int64_t>::min()), std::nullopt},
      {Of(K::kDouble, 0, 12.0), 12},
      {Of(K::kDouble, 0, -0.0), 0},
      {Of(K::kSingle, 0, 12.5), std::nullopt},
      {Of(K::kDouble, 0, 1e19), std::nullopt},
      {Of(K::kDouble, 0, -1e19), std::nullopt},
      {Of(K::kDouble, 0, std::nan("")), std::nullopt},
      {Of(K::kDouble, 0, std::numeric_limits<double>::infinity()), std::nullopt},
      {Of(K::kDecimal, 0, 0, "12.0000"), 12},
      {Of(K::kDecimal, 0, 0, "-35"), -35},
      {Of(K::kDecimal, 0, 0, "12.5000"), std::nullopt},
      {Of(K::kDecimal, 0, 0, "99999999999999999999"), std::nullopt},
      {Of(K::kDateTime, 0, 2.0), std::nullopt},
      {lf::Value::Text("12"), std::nullopt},
      {lf::Value::Null(), std::nullopt},
  };
  for (const Case& c : cases) {
    // The raw fields are printed because the table's entries have no names to tell a failing one
    // by.
    EXPECT_EQ(c.value.AsInteger(), c.expected) << static_cast<int>(c.value.kind) << " " << c.value.i
                                               << " " << c.value.d << " " << c.value.s;
  }
}

TEST(ValueTest, AsNumberAndAsText) {
  using K = lf::Value::Kind;
  EXPECT_EQ(Of(K::kCurrency, -12345).AsNumber(), -1.2345);
  EXPECT_EQ(Of(K::kDecimal, 0, 0, "-12.5000").AsNumber(), -12.5);
  EXPECT_EQ(lf::Value::Text("3").AsNumber(), std::nullopt);
  EXPECT_EQ(lf::Value::Null().AsNumber(), std::nullopt);
  // The float nearest 0.1 widens to about 0.100000001490116 as a double, so a single must be
  // printed with float precision to read 0.1.
  EXPECT_EQ(Of(K::kSingle, 0, static_cast<float>(0.1)).AsText(), "0.1");
  EXPECT_EQ(Of(K::kDouble, 0, 0.1).AsText(), "0.1");
  EXPECT_EQ(Of(K::kDateTime, 0, 1.5).AsText(), "1899-12-31 12:00:00");
  EXPECT_EQ(lf::Value::Bool(false).AsText(), "False");
  EXPECT_EQ(lf::Value::Null().AsText(), "");
}

// Builds de_DE.UTF-8 into a temporary folder when the system lacks it.
bool GermanLocaleBuilt() {
#ifdef _WIN32
  // Windows has its own locale names and nothing to build.
  return std::setlocale(LC_NUMERIC, "German_Germany.1252") != nullptr;
#else
  // Building below the test's temporary folder needs no administrator rights and leaves the
  // system's locales alone.
  const std::string dir = ::testing::TempDir() + "lftest-locale";
  const std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                          "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  // The C library looks for locales in LOCPATH, so it must be set before the setlocale call below.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
#endif
}

// The desktop program runs under the user's locale; a decimal comma must not
// change how decimal text reads.
TEST(ValueTest, DecimalTextIgnoresTheLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer it returns.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // An installed locale is tried first, and the build runs only if that fails. A failed setlocale
  // changes nothing, so skipping here leaves the locale as it was.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !GermanLocaleBuilt()) {
    GTEST_SKIP() << "no German locale installed, and localedef could not build one";
  }
  const lf::Value v = Of(lf::Value::Kind::kDecimal, 0, 0, "-12.5000");
  // Must be read while the German locale is active: a parser that follows the locale would stop at
  // the point and return -12.
  const auto number = v.AsNumber();
  // Restored before the check, so that later tests run under the original locale whether or not it
  // passes.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(number, -12.5);
}

}  // namespace
}  // namespace lftest
