/*
 * Converts stored column bytes into Values, and whole numbers back into stored bytes. DecodeValue
 * settles booleans, nulls and empty memo or OLE fields first, then switches on the column type.
 * Memo and OLE fields pass through ReadLongValue, which gathers the bytes from the field itself,
 * from one row elsewhere or from a chain of rows; memo bytes are then decoded as text fields are.
 * EncodeWholeNumber goes the other way, with a range or round-trip test per type before any byte
 * is written.
 */
#include "layoutfile/table/value_codec.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "layoutfile/error.h"
#include "layoutfile/util/text.h"
#include "layoutfile/table/usage_map.h"

namespace layoutfile {
namespace {

double LoadDouble(const ByteView& v, size_t at) {
  uint64_t bits = v.U64(at);
  double d;
  // Copies the bit pattern; a cast would convert the integer's numeric value instead.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string DecodeText(const Pager& pager, std::string_view raw) {
  if (pager.format().version == JetVersion::kJet4) return DecodeJet4Text(raw);
  // Formats other than kJet4 depend on the code page named in the file's header.
  return DecodeCodePage(raw, pager.header().code_page);
}

// Decimal: a sign byte, then a 128-bit magnitude as four u32 words, the most
// significant first; `scale` digits follow the point.
std::string DecodeNumeric(const ByteView& v, uint8_t scale) {
  uint32_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = v.U32(1 + 4 * i);
  std::string digits;
  // Long division by 10 over the four words, the remainder carried into the next lower word. Each
  // pass yields the lowest digit left, hence the insertion at the front. For 2^32 (words 0, 0, 1,
  // 0) the third word leaves remainder 1, and the last becomes 429496729 with remainder 6, the
  // final digit.
  while (w[0] | w[1] | w[2] | w[3]) {
    uint64_t rem = 0;
    for (uint32_t& x : w) {
      uint64_t cur = (rem << 32) | x;
      x = static_cast<uint32_t>(cur / 10);
      rem = cur % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rem));
  }
  // Caps the zero padding below, since `scale` comes from the column definition and could be as
  // high as 255.
  if (scale > 38) scale = 38;
  while (digits.size() <= scale) digits.insert(digits.begin(), '0');
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  const bool negative = (v.U8(0) & 0x80) != 0;
  // A zero with the sign bit set is written without a minus.
  if (negative && digits.find_first_not_of("0.") != std::string::npos) digits.insert(0, "-");
  return digits;
}

}  // namespace

std::string ReadLongValue(const Pager& pager, ByteView field) {
  const uint32_t word = field.U32(0);
  // The low 30 bits are the length and the top two, read again through byte 3, say where the data
  // lies: 0x80000010 gives length 16 and kind 0x80.
  const uint32_t length = word & 0x3FFFFFFF;
  const uint8_t kind = field.U8(3) & 0xC0;
  if (kind == long_value::kInline) {
    auto s = field.Span(long_value::kHeaderSize, length);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }
  uint32_t pg_row = field.U32(4);
  if (kind == long_value::kSinglePage) {
    std::vector<uint8_t> row = ReadPointedRow(pager, pg_row, "long value");
    if (row.size() < length) {
      pager.Corrupt("a long value of " + std::to_string(length) + " bytes is stored in a row of " +
                    std::to_string(row.size()) + " bytes");
    }
    // A row longer than the stated length is accepted and cut; only a shorter one is an error.
    return std::string(row.begin(), row.begin() + length);
  }
  if (kind != long_value::kChained) pager.Corrupt("a long value has unknown flags");
  std::string out;
  // Needed for the loop to end: rows holding nothing but a pointer add no data, so a cycle of them
  // would never reach `length`.
  std::set<uint32_t> seen;
  while (pg_row != 0 && out.size() < length) {
    if (!seen.insert(pg_row).second) pager.Corrupt("a long-value chain loops");
    std::vector<uint8_t> row = ReadPointedRow(pager, pg_row, "long value");
    if (row.size() < 4) pager.Corrupt("a long-value chain row is too short");
    // Each chain row starts with the pointer to the next, 0 for none; its data follows from byte
    // 4.
    pg_row = LoadU32(row.data());
    out.append(row.begin() + 4, row.end());
  }
  if (out.size() < length) pager.Corrupt("a long-value chain ends early");
  // Rows are appended whole, so the last one may have run past the stated length.
  out.resize(length);
  return out;
}

Value DecodeValue(const Pager& pager, const Column& c, const Page& page, const ColumnSlice& s) {
  // A boolean's value is the slice's bit, so it is settled before the null test and never comes
  // out as null.
  if (c.type == col_type::kBoolean) return Value::Bool(s.bit);
  if (!s.present) return Value::Null();
  ByteView v = page.view().Sub(s.offset, s.length);
  Value out;
  // Has to precede the switch, where ReadLongValue would read a header that an empty field does
  // not have.
  if ((c.type == col_type::kMemo || c.type == col_type::kOle) && s.length == 0) {
    // Present but empty: stored without a long-value header.
    if (c.type == col_type::kMemo) return Value::Text({});
    out.kind = Value::Kind::kBinary;
    return out;
  }
  switch (c.type) {
    case col_type::kByte: return Value::Int(v.U8(0));
    case col_type::kInteger: return Value::Int(v.I16(0));
    case col_type::kLong: return Value::Int(v.I32(0));
    case col_type::kCurrency:
      out.kind = Value::Kind::kCurrency;
      // Kept as the scaled integer, in ten-thousandths, matching what EncodeWholeNumber stores:
      // 12500 means 1.25.
      out.i = static_cast<int64_t>(v.U64(0));
      return out;
    case col_type::kSingle: {
      uint32_t bits = v.U32(0);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      out.kind = Value::Kind::kSingle;
      // Widening to double is exact; the kind still records single precision.
      out.d = f;
      return out;
    }
    case col_type::kDouble:
      out.kind = Value::Kind::kDouble;
      out.d = LoadDouble(v, 0);
      return out;
    case col_type::kDateTime:
      out.kind = Value::Kind::kDateTime;
      out.d = LoadDouble(v, 0);
      return out;
    case col_type::kGuid:
      out.kind = Value::Kind::kGuid;
      v.U8(15);  // all 16 bytes are there
      out.s.assign(reinterpret_cast<const char*>(v.data()), 16);
      return out;
    case col_type::kNumeric:
      out.kind = Value::Kind::kDecimal;
      out.s = DecodeNumeric(v, c.scale);
      return out;
    case col_type::kText:
      return Value::Text(
          DecodeText(pager, std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
    case col_type::kMemo:
      return Value::Text(DecodeText(pager, ReadLongValue(pager, v)));
    case col_type::kOle:
      out.kind = Value::Kind::kBinary;
      out.s = ReadLongValue(pager, v);
      return out;
    default:  // Binary and types stored as raw bytes
      out.kind = Value::Kind::kBinary;
      out.s.assign(reinterpret_cast<const char*>(v.data()), v.size());
      return out;
  }
}

std::vector<uint8_t> EncodeWholeNumber(const Column& c, int64_t key, const std::string& where) {
  // Always throws; the return type only lets each case write `return fail()`.
  auto fail = [&]() -> std::vector<uint8_t> {
    throw Error(ErrorCode::kTypeMismatch,
                "The value " + std::to_string(key) + " does not fit the " +
                    std::string(ColumnTypeName(c.type)) + " field " + where + ".");
  };
  std::vector<uint8_t> out;
  // Appends the low `n` bytes, lowest first. A negative key arrives in two's complement, so -2 in
  // two bytes is FE FF.
  auto put = [&](uint64_t bits, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  };
  switch (c.type) {
    case col_type::kByte:
      if (key < 0 || key > 255) return fail();
      put(static_cast<uint64_t>(key), 1);
      break;
    case col_type::kInteger:
      if (key < std::numeric_limits<int16_t>::min() || key > std::numeric_limits<int16_t>::max())
        return fail();
      put(static_cast<uint64_t>(key), 2);
      break;
    case col_type::kLong:
      if (key < std::numeric_limits<int32_t>::min() || key > std::numeric_limits<int32_t>::max())
        return fail();
      put(static_cast<uint64_t>(key), 4);
      break;
    case col_type::kSingle: {
      const float f = static_cast<float>(key);
      // A float has 24 significant bits, so larger keys may be rounded: 16777217 comes back as
      // 16777216 and is refused.
      if (static_cast<int64_t>(f) != key) return fail();
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      put(bits, 4);
      break;
    }
    case col_type::kDouble: {
      const double d = static_cast<double>(key);
      if (std::fabs(d) > 9007199254740992.0) return fail();
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      put(bits, 8);
      break;
    }
    case col_type::kCurrency:
      // Tested by division before the multiplication below, which could otherwise overflow. The
      // largest key accepted is 922337203685477; a key of 5 is stored as 50000.
      if (key > std::numeric_limits<int64_t>::max() / 10000 ||
          key < std::numeric_limits<int64_t>::min() / 10000)
        return fail();
      put(static_cast<uint64_t>(key * 10000), 8);
      break;
    default:
      throw Error(ErrorCode::kTypeMismatch, "The " + std::string(ColumnTypeName(c.type)) +
                                                " field " + where +
                                                " cannot hold a whole-number key.");
  }
  return out;
}

}  // namespace layoutfile
