// Column bytes to values: every fixed type, Decimal, text, and long values
// on LVAL pages (single row, chained, and damaged chains).
#include "layoutfile/table/value_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "blank_image.h"
#include "layoutfile/os/byte_source.h"
#include "layoutfile/error.h"
#include "value_print.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

// Name, type and scale are the fields set here; the rest of lf::Column keeps its defaults.
lf::Column Col(uint8_t type, uint8_t scale = 0) {
  lf::Column c;
  c.name = "C";
  c.type = type;
  c.scale = scale;
  return c;
}

// The field sits at offset 0 of a page built by hand, not read through a pager. The 0xEE padding
// makes an overrun show up as a wrong value.
lf::Page Holding(const Bytes& field) {
  lf::Page p;
  p.number = 9;
  p.what = "test page";
  p.bytes = field;
  p.bytes.resize(field.size() + 8, 0xEE);  // bytes past the value must not be read
  return p;
}

// The braces mark the field as present, with its null-mask bit set, starting at offset 0 and as
// long as the given bytes. The pager matters for long values, whose data can lie on other pages.
lf::Value Decode(const lf::Pager& pager, const lf::Column& c, const Bytes& field) {
  const lf::Page page = Holding(field);
  return lf::DecodeValue(pager, c, page, {true, true, 0, static_cast<uint32_t>(field.size())});
}

// Writes the low n bytes of v, lowest first, and drops the rest, so Le(15, 3) gives 0F 00 00. A
// negative argument arrives in two's complement. n must not exceed 8, the width of v.
Bytes Le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Sign byte, then the 128-bit magnitude as four u32 words, most significant first.
Bytes Numeric(bool negative, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  // The words run from high to low, but Le stores each one lowest byte first. The field is 17
  // bytes, and 125000 (0x1E848) in w3 ends it with 48 E8 01 00.
  return Cat(
      {{static_cast<uint8_t>(negative ? 0x80 : 0)}, Le(w0, 4), Le(w1, 4), Le(w2, 4), Le(w3, 4)});
}

TEST(DecodeValueTest, FixedTypes) {
  auto pager = BlankPager(lf::kJet3);
  using K = lf::Value::Kind;
  // A Byte is unsigned, so 0xFF is 255 and not -1, while the two wider integers below are signed.
  EXPECT_EQ(Decode(*pager, Col(lf::col_type::kByte), {0xFF}), lf::Value::Int(255));
  EXPECT_EQ(Decode(*pager, Col(lf::col_type::kInteger), {0xFE, 0xFF}), lf::Value::Int(-2));
  EXPECT_EQ(Decode(*pager, Col(lf::col_type::kLong), Le(0x80000000, 4)), lf::Value::Int(INT32_MIN));
  // Currency is a 64-bit integer counting ten-thousandths: -123456789 / 10000 = -12345.6789.
  const lf::Value cur = Decode(*pager, Col(lf::col_type::kCurrency), Le(-123456789LL, 8));
  EXPECT_EQ(cur.kind, K::kCurrency);
  EXPECT_EQ(cur.AsText(), "-12345.6789");
  // -1.5 has an exact binary form, so the widened value can be compared with plain equality.
  float f = -1.5f;
  uint32_t fbits;
  std::memcpy(&fbits, &f, 4);
  const lf::Value single = Decode(*pager, Col(lf::col_type::kSingle), Le(fbits, 4));
  EXPECT_EQ(single.kind, K::kSingle);
  EXPECT_EQ(single.d, -1.5);
  // The whole part counts days from 1899-12-30, and 0.25 of a day is 06:00.
  double d = 44532.25;
  uint64_t dbits;
  std::memcpy(&dbits, &d, 8);
  const lf::Value date = Decode(*pager, Col(lf::col_type::kDateTime), Le(dbits, 8));
  EXPECT_EQ(date.kind, K::kDateTime);
  EXPECT_EQ(date.AsText(), "2021-12-02 06:00:00");
  const Bytes guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const lf::Value g = Decode(*pager, Col(lf::col_type::kGuid), guid);
  EXPECT_EQ(g.kind, K::kGuid);
  // The sixteen bytes stay in stored order, with no swapping of the GUID's groups.
  EXPECT_EQ(g.s, std::string(guid.begin(), guid.end()));
  EXPECT_EQ(Decode(*pager, Col(lf::col_type::kText),
                   Str("Gr\xfc\xdf"
                       "e")),
            lf::Value::Text("Grüße"));
  const lf::Value bin = Decode(*pager, Col(lf::col_type::kBinary), {0, 0xFF, 7});
  EXPECT_EQ(bin.kind, K::kBinary);
  // The explicit length is needed because the data begins with a zero byte, which would otherwise
  // end the literal at once.
  EXPECT_EQ(bin.s, std::string("\0\xFF\x07", 3));
}

TEST(DecodeValueTest, NullsAndYesNo) {
  auto pager = BlankPager(lf::kJet3);
  const lf::Page page = Holding({1, 2, 3, 4});
  // The cleared first flag alone makes this null, although four readable bytes are there.
  EXPECT_TRUE(
      lf::DecodeValue(*pager, Col(lf::col_type::kLong), page, {false, false, 0, 4}).IsNull());
  // Yes/No lives in the null-mask bit and is never null.
  EXPECT_EQ(lf::DecodeValue(*pager, Col(lf::col_type::kBoolean), page, {false, true, 0, 0}),
            lf::Value::Bool(true));
  EXPECT_EQ(lf::DecodeValue(*pager, Col(lf::col_type::kBoolean), page, {false, false, 0, 0}),
            lf::Value::Bool(false));
  // Present but empty memo and OLE.
  EXPECT_EQ(lf::DecodeValue(*pager, Col(lf::col_type::kMemo), page, {true, true, 0, 0}),
            lf::Value::Text(""));
  EXPECT_EQ(lf::DecodeValue(*pager, Col(lf::col_type::kOle), page, {true, true, 0, 0}).kind,
            lf::Value::Kind::kBinary);
}

// One byte is too short for each type listed. With the padding, nine bytes can be read, enough for
// an Integer, Long or Double, so the decoder must go by the field's length and not by what the
// page holds.
TEST(DecodeValueTest, ShortFixedValueIsCorrupt) {
  auto pager = BlankPager(lf::kJet3);
  for (uint8_t type : {lf::col_type::kInteger, lf::col_type::kLong, lf::col_type::kDouble,
                       lf::col_type::kGuid, lf::col_type::kNumeric}) {
    EXPECT_THROW(Decode(*pager, Col(type), {1}), lf::Error) << int{type};
  }
}

struct DecimalCase {
  Bytes stored;
  uint8_t scale;
  const char* text;
};

class DecimalTest : public ::testing::TestWithParam<DecimalCase> {};

// The scale comes from the column and not from the stored bytes: 125000 with scale 4 becomes
// 12.5000, trailing zeros kept.
TEST_P(DecimalTest, ExactText) {
  auto pager = BlankPager(lf::kJet4);
  const lf::Value v =
      Decode(*pager, Col(lf::col_type::kNumeric, GetParam().scale), GetParam().stored);
  EXPECT_EQ(v.kind, lf::Value::Kind::kDecimal);
  EXPECT_EQ(v.s, GetParam().text);
}

// The larger cases test carries between words: w2 = 1 is 2^32, w0 = 1 is 2^96, and all bits set is
// 2^128 - 1. The case with scale 28 stores 10^28, which must print as 1 with 28 zeros after the
// point.
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalTest,
    ::testing::Values(DecimalCase{Numeric(false, 0, 0, 0, 125000), 4, "12.5000"},
                      DecimalCase{Numeric(true, 0, 0, 0, 125000), 4, "-12.5000"},
                      DecimalCase{Numeric(false, 0, 0, 0, 5), 4, "0.0005"},
                      DecimalCase{Numeric(false, 0, 0, 0, 42), 0, "42"},
                      DecimalCase{Numeric(false, 0, 0, 0, 0), 0, "0"},
                      DecimalCase{Numeric(true, 0, 0, 0, 0), 2, "0.00"},  // no "-0"
                      DecimalCase{Numeric(false, 0, 0, 1, 0), 0, "4294967296"},
                      DecimalCase{Numeric(false, 1, 0, 0, 0), 0, "79228162514264337593543950336"},
                      DecimalCase{Numeric(false, 0, 0x204FCE5E, 0x3E250261, 0x10000000), 28,
                                  "1.0000000000000000000000000000"},
                      DecimalCase{Numeric(true, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0,
                                  "-340282366920938463463374607431768211455"}));

// A Jet 3 image whose page 3 is a long-value page.
class LongValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = BlankImage(lf::kJet3, 5);
    const uint32_t lval = lf::LoadU32(reinterpret_cast<const uint8_t*>("LVAL"));
    // A row's index here is its row number. Rows in a chain start with a four-byte pointer to the
    // next row, and zero ends the chain; row 0 is read whole and has no pointer.
    std::vector<Bytes> rows = {
        Str("single row text"),                                        // 0
        Cat({Le(lf::MakePgRow(3, 2), 4), Str("first half, ")}),        // 1 -> 2
        Cat({Le(0, 4), Str("second half")}),                           // 2 end
        Cat({Le(lf::MakePgRow(3, 3), 4), Str("loops")}),               // 3 -> 3
        Cat({Le(lf::MakePgRow(4, 0), 4), Str("to a blank page")}),     // 4 -> page 4
        Cat({Le(lf::MakePgRow(3, 200), 4), Str("to a missing row")}),  // 5
    };
    // Row 6 was deleted but its bytes are still there.
    rows.push_back(Str("stale text"));
    // The flags run parallel to the rows, so the seventh entry marks row 6.
    PutPage(image_, lf::kJet3,
            DataPage(lf::kJet3, 3, lval, rows, {0, 0, 0, 0, 0, 0, lf::row_flag::kDeleted}));
    pager_ = std::make_unique<lf::Pager>(lf::MemorySource(image_, "lval.mdb"), "lval.mdb");
  }

  // Builds the 12-byte long-value header: three bytes of length, one of flags, the row pointer and
  // four zero bytes. Inline data follows directly.
  lf::Value Memo(uint32_t length, uint8_t flags, uint32_t pg_row, const Bytes& inline_data = {}) {
    const Bytes field = Cat({Le(length, 3), {flags}, Le(pg_row, 4), Le(0, 4), inline_data});
    return Decode(*pager_, Col(lf::col_type::kMemo), field);
  }

  // Checks the error code as well as the type, so an lf::Error raised for another reason fails
  // too.
  void ExpectCorrupt(uint32_t length, uint8_t flags, uint32_t pg_row) {
    try {
      Memo(length, flags, pg_row);
      ADD_FAILURE() << "no error for " << length << "/" << int{flags} << "/" << pg_row;
    } catch (const lf::Error& e) {
      EXPECT_EQ(e.code(), lf::ErrorCode::kCorrupt) << e.text();
    }
  }

  // Declared before pager_, so it is destroyed after it.
  std::vector<uint8_t> image_;
  std::unique_ptr<lf::Pager> pager_;
};

TEST_F(LongValueTest, InlineSingleRowAndChain) {
  EXPECT_EQ(Memo(5, 0x80, 0, Str("Hello")), lf::Value::Text("Hello"));
  EXPECT_EQ(Memo(15, 0x40, lf::MakePgRow(3, 0)), lf::Value::Text("single row text"));
  // The header's length decides, not the row's: 6 of the 15 bytes are taken.
  EXPECT_EQ(Memo(6, 0x40, lf::MakePgRow(3, 0)), lf::Value::Text("single"));
  // The 23 bytes are 12 from row 1 and 11 from row 2; the pointers are not counted.
  EXPECT_EQ(Memo(23, 0x00, lf::MakePgRow(3, 1)), lf::Value::Text("first half, second half"));
  const lf::Value ole = Decode(*pager_, Col(lf::col_type::kOle),
                               Cat({Le(15, 3), {0x40}, Le(lf::MakePgRow(3, 0), 4), Le(0, 4)}));
  EXPECT_EQ(ole.kind, lf::Value::Kind::kBinary);
  EXPECT_EQ(ole.s, "single row text");
}

TEST_F(LongValueTest, DamagedValuesAreCorrupt) {
  ExpectCorrupt(50, 0x80, 0);                    // inline data past the field
  ExpectCorrupt(16, 0x40, lf::MakePgRow(3, 0));  // longer than its row
  ExpectCorrupt(99, 0x00, lf::MakePgRow(3, 1));  // chain ends early
  // Each pass yields the five bytes of "loops", so 20 passes would satisfy the length of 99. The
  // loop itself has to be detected.
  ExpectCorrupt(99, 0x00, lf::MakePgRow(3, 3));  // chain loops
  ExpectCorrupt(99, 0x00, lf::MakePgRow(3, 4));  // chain reaches a non-data page
  ExpectCorrupt(99, 0x00, lf::MakePgRow(3, 5));  // chain names a missing row
  ExpectCorrupt(5, 0x40, lf::MakePgRow(90, 0));  // page past the end of the file
  ExpectCorrupt(5, 0xC0, lf::MakePgRow(3, 0));   // unknown flags
  ExpectCorrupt(0x3FFFFF, 0x40, lf::MakePgRow(3, 0));
  // The length matches the ten bytes of "stale text" exactly, which leaves the deleted flag as the
  // reason to refuse.
  ExpectCorrupt(10, 0x40, lf::MakePgRow(3, 6));  // a deleted row
}

}  // namespace
}  // namespace lftest
