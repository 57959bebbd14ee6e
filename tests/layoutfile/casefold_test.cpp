// Case-insensitive names: page and table names match their capitals in
// Latin, Greek and Cyrillic scripts; broken UTF-8 must not crash.
#include "layoutfile/util/casefold.h"

#include <gtest/gtest.h>

#include <string>

#include "layoutfile/util/text.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

struct Pair {
  std::string a;
  std::string b;
};

class SameNameTest : public ::testing::TestWithParam<Pair> {};

TEST_P(SameNameTest, EqualIgnoringCase) {
  EXPECT_TRUE(lf::EqualsIgnoreCase(GetParam().a, GetParam().b)) << GetParam().a;
  EXPECT_TRUE(lf::EqualsIgnoreCase(GetParam().b, GetParam().a)) << GetParam().b;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameNameTest,
    ::testing::Values(Pair{"Pâge", "PÂGE"}, Pair{"main1", "MAIN1"}, Pair{"Umsätze", "UMSÄTZE"},
                      Pair{"øre ÿ", "ØRE Ÿ"}, Pair{"łódź", "ŁÓDŹ"}, Pair{"žluťoučký", "ŽLUŤOUČKÝ"},
                      Pair{"şiş", "ŞIŞ"}, Pair{"știință", "ȘTIINȚĂ"},
                      Pair{"tiếng việt", "TIẾNG VIỆT"}, Pair{"αβγ", "ΑΒΓ"},
                      Pair{"σελίδας", "ΣΕΛΊΔΑΣ"}, Pair{"ϊϋ", "ΪΫ"}, Pair{"ώρα", "ΏΡΑ"},
                      Pair{"страница", "СТРАНИЦА"}, Pair{"ёжик", "ЁЖИК"}, Pair{"ґанок", "ҐАНОК"},
                      Pair{"ӂӑ", "ӁӐ"}, Pair{"người ơi", "NGƯỜI ƠI"}, Pair{"əli", "ƏLI"},
                      Pair{"ǆǅ", "ǄǄ"}, Pair{"ƒ", "Ƒ"}, Pair{"ԁԑ", "ԀԐ"}, Pair{"ɛʃ", "ƐƩ"},
                      Pair{"ｐａｇｅ１", "ＰＡＧＥ１"}, Pair{"", ""}));

TEST(CaseFoldTest, DifferentLettersStayDifferent) {
  EXPECT_FALSE(lf::EqualsIgnoreCase("Page", "Pagé"));
  EXPECT_FALSE(lf::EqualsIgnoreCase("Page", "Pages"));
  EXPECT_FALSE(lf::EqualsIgnoreCase("а", "a"));  // Cyrillic and Latin a
  EXPECT_FALSE(lf::EqualsIgnoreCase("÷", "×"));  // not letters
  EXPECT_EQ(lf::FoldCase("Pâge ÷ 7"), "PÂGE ÷ 7");
}

TEST(CaseFoldTest, AsciiComparedInPlaceAgreesWithFoldedCopies) {
  // ASCII names are compared without folding; every pair of ASCII bytes must
  // come out as the folded copies compare ('@' and '`' differ only in the
  // bit that tells a letter's case), also after an equal prefix and before
  // text that is not ASCII.
  for (int x = 0; x < 0x80; ++x) {
    for (int y = 0; y < 0x80; ++y) {
      const std::string a(1, static_cast<char>(x));
      const std::string b(1, static_cast<char>(y));
      const bool same = lf::FoldCase(a) == lf::FoldCase(b);
      EXPECT_EQ(lf::EqualsIgnoreCase(a, b), same) << x << " " << y;
      EXPECT_EQ(lf::EqualsIgnoreCase("key" + a + "é", "KEY" + b + "É"), same) << x << " " << y;
    }
  }
  EXPECT_TRUE(lf::EqualsIgnoreCase("ı", "i"));  // dotless i folds to an ASCII capital
  // Names of different byte lengths: unequal when ASCII, folded otherwise.
  EXPECT_FALSE(lf::EqualsIgnoreCase("keydata", "KEY"));
  EXPECT_FALSE(lf::EqualsIgnoreCase("", "x"));
  EXPECT_TRUE(lf::EqualsIgnoreCase("keyı", "KEYI"));
  EXPECT_TRUE(lf::EqualsIgnoreCase("KEYI", "keyı"));
  EXPECT_FALSE(lf::EqualsIgnoreCase("key", "keyı"));
}

TEST(CaseFoldTest, CapitalsAreTheirOwnCapitals) {
  // A capital that folded again would make equality depend on which side
  // was typed in capitals.
  for (uint32_t cp = 0x20; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    std::string s;
    lf::AppendUtf8(s, cp);
    const std::string once = lf::FoldCase(s);
    EXPECT_EQ(lf::FoldCase(once), once) << std::hex << cp;
  }
}

TEST(CaseFoldTest, MalformedUtf8IsKeptAsBytes) {
  const std::string cases[] = {"\xC3",   "a\xE2\x82",    "\xFF\xFE",
                               "\x80zz", "\xC3\x28",     "\xF0\x9F\x98",
                               "x\xE2",  "\xED\xA0\x80", std::string(1, '\0')};
  for (const std::string& s : cases) {
    const std::string folded = lf::FoldCase(s);
    EXPECT_TRUE(lf::EqualsIgnoreCase(s, s));
    EXPECT_EQ(lf::FoldCase(folded), folded);
  }
  EXPECT_EQ(lf::FoldCase("a\xC3"), "A\xC3");
  EXPECT_EQ(lf::FoldCase("\xC3(b"), "\xC3(B");
  EXPECT_TRUE(lf::EqualsIgnoreCase("ab\xE2\x82", "AB\xE2\x82"));
  EXPECT_FALSE(lf::EqualsIgnoreCase("\xC3", "\xC4"));
}

}  // namespace
}  // namespace lftest
