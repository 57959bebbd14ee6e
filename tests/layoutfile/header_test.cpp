// Page 0: format, code page, database key and the stored password, on
// headers built here (the samples hold only two passwords).
#include "layoutfile/pager/header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "layoutfile/util/byte_view.h"
#include "layoutfile/error.h"
#include "layoutfile/util/rc4.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

// Plain values for one page 0, which Header turns into the stored form. The tests fill it by
// position, so the order of the fields matters.
struct HeaderSpec {
  const lf::FormatConstants* format;
  std::string password;  // as stored: code-page bytes (Jet 3) or UCS-2LE (Jet 4)
  double creation_date = 0;
  uint16_t code_page = 1252;
  uint32_t database_key = 0;
};

// Page 0 as the engine stores it, plus two blank pages.
std::vector<uint8_t> Header(const HeaderSpec& h) {
  const lf::FormatConstants& f = *h.format;
  std::vector<uint8_t> image(3 * size_t{f.page_size}, 0);
  image[1] = 1;
  const std::string_view engine = lf::header::kJetEngineName;
  std::copy(engine.begin(), engine.end(), image.begin() + lf::header::kEngineName);
  image[lf::header::kVersion] = f.version == lf::JetVersion::kJet3 ? 0 : 1;
  std::copy(lf::header::kMagic.begin(), lf::header::kMagic.end(),
            image.begin() + lf::header::kMaskStart);
  lf::StoreU16(&image[lf::header::kCodePage], h.code_page);
  lf::StoreU32(&image[lf::header::kDatabaseKey], h.database_key);
  // The rest of the field stays zero, so a shorter password is followed by zero bytes.
  std::copy(h.password.begin(), h.password.end(), image.begin() + lf::header::kPassword);
  if (f.version == lf::JetVersion::kJet4) {
    std::memcpy(&image[lf::header::kCreationDate], &h.creation_date, 8);
    uint8_t mask[4];
    // The date is cut towards zero to whole days: 44568.677 gives 44568, or 0xAE18, so the mask
    // bytes are 18 AE 00 00. The step through int32_t keeps negative dates well defined: -1234.75
    // becomes -1234, stored as 0xFFFFFB2E.
    lf::StoreU32(mask, static_cast<uint32_t>(static_cast<int32_t>(h.creation_date)));
    // The mask covers the padding as well as the password, so with a nonzero mask even an empty
    // password leaves nonzero bytes in the field.
    for (uint32_t i = 0; i < f.password_len; ++i) image[lf::header::kPassword + i] ^= mask[i % 4];
  }
  // RC4 XORs a keystream onto the data, so the same call with the same key both masks and unmasks.
  // It has to run after the fields are written in plain form.
  lf::Rc4Apply(lf::header::kMaskKey,
               std::span<uint8_t>(image).subspan(lf::header::kMaskStart, f.header_mask_len));
  return image;
}

lf::Header Parse(const std::vector<uint8_t>& image) {
  return lf::ParseHeader(image, image.size(), "h.mdb");
}

// Low byte first, so П (U+041F) becomes 1F 04. No terminator is added.
std::string Ucs2(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(HeaderTest, FieldsOfBothFormats) {
  const lf::Header h3 = Parse(Header({&lf::kJet3, "", 0, 1251, 0x12345678}));
  EXPECT_EQ(h3.format, &lf::kJet3);
  EXPECT_EQ(h3.code_page, 1251);
  EXPECT_EQ(h3.database_key, 0x12345678u);
  EXPECT_TRUE(h3.stored_password.empty());
  // This date gives a nonzero mask, so the password field is not blank in the image;
  // stored_password comes out empty only if the mask is taken off again.
  const lf::Header h4 = Parse(Header({&lf::kJet4, "", 44532.65, 0, 0}));
  EXPECT_EQ(h4.format, &lf::kJet4);
  EXPECT_EQ(h4.code_page, 1252);  // 0 stands for the default
  EXPECT_DOUBLE_EQ(h4.creation_date, 44532.65);
  EXPECT_TRUE(h4.stored_password.empty());
  // With no password stored, the typed text does not matter.
  EXPECT_TRUE(lf::PasswordMatches(h4, "anything"));
}

struct PasswordCase {
  const char* name;
  HeaderSpec header;
  std::string right;  // UTF-8
  std::vector<std::string> wrong;
};

// Failure messages name the case only, never a password.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class PasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordTest, MatchesOnlyItsOwnPassword) {
  const PasswordCase& c = GetParam();
  const lf::Header h = Parse(Header(c.header));
  // Checked first because an empty stored password matches anything, which would let the next line
  // pass without testing the comparison.
  EXPECT_FALSE(h.stored_password.empty());
  EXPECT_TRUE(lf::PasswordMatches(h, c.right));
  // w refers into the vector, so the pointer difference is its index, which identifies the failing
  // entry without printing it.
  for (const std::string& w : c.wrong) EXPECT_FALSE(lf::PasswordMatches(h, w)) << &w - &c.wrong[0];
}

// The last argument makes each case's name part of its test name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Headers, PasswordTest,
    ::testing::Values(
        PasswordCase{"Jet3", {&lf::kJet3, "Geheim97"}, "Geheim97", {"", "geheim97", "Geheim9"}},
        // 20 bytes fill the field: no terminating NUL.
        PasswordCase{"Jet3FullField",
                     {&lf::kJet3, "ABCDEFGHIJKLMNOPQRST"},
                     "ABCDEFGHIJKLMNOPQRST",
                     {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRSTU"}},
        // Code-page bytes compare as the characters they stand for.
        PasswordCase{"Jet3CodePage", {&lf::kJet3, "Gr\xfc\xdf"}, "Grüß", {"Gr\xfc\xdf", "Gruss"}},
        PasswordCase{"Jet4",
                     {&lf::kJet4, Ucs2(u"password"), 44568.677},
                     "password",
                     {"", "Password", "passwor"}},
        PasswordCase{"Jet4FullField",
                     {&lf::kJet4, Ucs2(u"abcdefghijklmnopqrst"), 39581.5},
                     "abcdefghijklmnopqrst",
                     {"abcdefghijklmnopqrs"}},
        PasswordCase{
            "Jet4NonLatin", {&lf::kJet4, Ucs2(u"Пароль"), 40000.25}, "Пароль", {"пароль", "Parol"}},
        // A creation date before 1899-12-30 gives a negative mask.
        PasswordCase{"Jet4NegativeDate", {&lf::kJet4, Ucs2(u"old"), -1234.75}, "old", {"", "Old"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderTest, NotJetOrNewerFormats) {
  std::vector<uint8_t> image = Header({&lf::kJet4, ""});
  // Changed in the finished image, so the version byte is the only difference from a header that
  // parses.
  image[lf::header::kVersion] = 2;
  try {
    Parse(image);
    ADD_FAILURE() << "an ACE version opened";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kUnsupportedFormat);
  }
  std::vector<uint8_t> other = Header({&lf::kJet3, ""});
  std::memcpy(&other[lf::header::kEngineName], "MSISAM Database", 15);
  EXPECT_THROW(Parse(other), lf::Error);
  // Shorter than one page, so parsing has to end in an Error.
  std::vector<uint8_t> small(100, 0);
  EXPECT_THROW(lf::ParseHeader(small, small.size(), "small.mdb"), lf::Error);
}

}  // namespace
}  // namespace lftest
