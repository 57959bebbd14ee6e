// Text decoding: Jet 4 UCS-2 and its compressed form, Jet 3 code pages.
#include "layoutfile/util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace lftest {
namespace {

namespace lf = layoutfile;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct TextCase {
  const char* name;
  std::string stored;
  std::string utf8;
};

class Jet4TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(Jet4TextTest, Decodes) { EXPECT_EQ(lf::DecodeJet4Text(GetParam().stored), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(
    Values, Jet4TextTest,
    ::testing::Values(
        TextCase{"Plain", B({0x1c, 0x04, 0x38, 0x04, 0x40, 0x04}), "Мир"},
        TextCase{"Compressed", B({0xff, 0xfe, 'H', 'e', 'l', 'l', 'o'}), "Hello"},
        TextCase{"CompressedLatin1",
                 B({0xff, 0xfe, 0xe4, 0xe4, 0x6b, 0x6b, 0xf6, 0x73, 0x69, 0xe4}), "ääkkösiä"},
        TextCase{"ToggleToPlainAndBack",
                 B({0xff, 0xfe, 'a', 'b', 0x00, 0x1c, 0x04, 0x38, 0x04, 0x00, 'c'}), "abМиc"},
        TextCase{"EndsInPlainRun", B({0xff, 0xfe, 'x', 0x00, 0x40, 0x04}), "xр"},
        TextCase{"OddPlainRunDropsItsLastByte", B({0xff, 0xfe, 0x00, 0x1c, 0x04, 0x38}), "М"},
        TextCase{"TwoTogglesInARow", B({0xff, 0xfe, 'a', 0x00, 0x00, 'b'}), "ab"},
        TextCase{"MarkerAloneIsEmpty", B({0xff, 0xfe}), ""}, TextCase{"Empty", "", ""},
        TextCase{"OddTrailingByteDropped", B({'A', 0, 'B'}), "A"},
        TextCase{"SurrogatePair", B({0x3d, 0xd8, 0x00, 0xde}), "\xF0\x9F\x98\x80"},
        TextCase{"LoneSurrogate", B({0x00, 0xd8, 'A', 0}),
                 "\xEF\xBF\xBD"
                 "A"},
        TextCase{"LowSurrogateFirst", B({0x00, 0xdc, 0x3d, 0xd8}), "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePageTest, Windows1252IncludingTheC1Range) {
  EXPECT_EQ(lf::DecodeCodePage("plain", 1252), "plain");
  EXPECT_EQ(lf::DecodeCodePage(B({'U', 'm', 's', 0xe4, 't', 'z', 'e'}), 1252), "Umsätze");
  EXPECT_EQ(lf::DecodeCodePage(B({0x80, 0x8a, 0x9c, 0x9f}), 1252), "€ŠœŸ");
  // Unused bytes map to the C1 control of the same number.
  EXPECT_EQ(lf::DecodeCodePage(B({0x81, 0x8d, 0x8f, 0x90, 0x9d}), 1252),
            "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(lf::DecodeCodePage(B({0xa0, 0xff}), 1252), "\xC2\xA0ÿ");
  // 0 means the default code page.
  EXPECT_EQ(lf::DecodeCodePage(B({0x80}), 0), "€");
}

TEST(CodePageTest, OtherCodePagesGoThroughTheConverter) {
  EXPECT_EQ(lf::DecodeCodePage(B({0xcc, 0xe8, 0xf0}), 1251), "Мир");
  EXPECT_EQ(lf::DecodeCodePage(B({0xc1, 0xe5, 0xf4}), 1253), "Αετ");
  // DBCS: Shift-JIS "あい".
  EXPECT_EQ(lf::DecodeCodePage(B({0x82, 0xa0, 0x82, 0xa2}), 932), "あい");
}

TEST(CodePageTest, CombiningCodePageKeepsItsLastCharacter) {
  // 1258 (Vietnamese) composes a letter with a following mark, so the
  // converter holds each letter back until it sees the next byte.
  EXPECT_EQ(lf::DecodeCodePage(B({'V', 'i', 0xea}), 1258), "Viê");
  EXPECT_EQ(lf::DecodeCodePage(B({'T', 'i', 0xea, 0xec, 'n', 'g'}), 1258), "Tiếng");
  EXPECT_EQ(lf::DecodeCodePage(B({'a', 0xcc}), 1258), "à");
}

TEST(CodePageTest, BadBytesBecomeReplacementCharacters) {
  // A lead byte with nothing after it, and one with an invalid trail byte.
  EXPECT_EQ(lf::DecodeCodePage(B({'a', 0x82}), 932), "a\xEF\xBF\xBD");
  const std::string bad = lf::DecodeCodePage(B({0x82, 0x20, 'z'}), 932);
  EXPECT_NE(bad.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(bad.back(), 'z');
  // A code page the platform does not know falls back to 1252.
  EXPECT_EQ(lf::DecodeCodePage(B({0x80}), 65000 + 123), "€");
}

TEST(CodePageTest, LongTextOfMultiByteCharacters) {
  // Every byte turns into three UTF-8 bytes; the output must not be cut.
  const std::string in(5000, static_cast<char>(0xcc));
  const std::string out = lf::DecodeCodePage(in, 1251);
  EXPECT_EQ(out.size(), 10000u);  // "М" is two bytes
  std::string euro;
  for (int i = 0; i < 3000; ++i) euro += "\xE2\x82\xAC";
  EXPECT_EQ(lf::DecodeCodePage(std::string(3000, static_cast<char>(0x88)), 1251), euro);
}

}  // namespace
}  // namespace lftest
