// Row layouts the samples hardly have: Jet 3 rows of 257 bytes and more
// (jump table, with real and dummy entries), rows written before columns
// were added, and damaged trailers. Rows are encoded here, forward, from the
// layout rules; the engine must read them back.
#include "layoutfile/table/row.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "blank_image.h"
#include "layoutfile/error.h"
#include "layoutfile/table/value_codec.h"
#include "value_print.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

struct RowSpec {
  uint16_t nc = 0;
  Bytes fixed;                    // the fixed area, as stored
  std::vector<std::string> vars;  // variable data in var_index order
  Bytes mask;                     // null mask; empty: all bits set
  bool var_trailer = true;        // false: a table without variable columns
};

Bytes MaskOf(const RowSpec& s) {
  const size_t nb = (s.nc + 7) / 8;
  Bytes mask = s.mask;
  if (mask.empty()) mask.assign(nb, 0xFF);
  mask.resize(nb, 0);
  return mask;
}

// [nc][fixed][vars][EOD][off nv-1 .. off 0][jump bytes][nv][mask]
Bytes EncodeJet3(const RowSpec& s) {
  Bytes row = {static_cast<uint8_t>(s.nc)};
  row.insert(row.end(), s.fixed.begin(), s.fixed.end());
  std::vector<uint32_t> off;
  for (const std::string& v : s.vars) {
    off.push_back(static_cast<uint32_t>(row.size()));
    row.insert(row.end(), v.begin(), v.end());
  }
  const Bytes mask = MaskOf(s);
  if (!s.var_trailer) {
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
  }
  const uint32_t eod_pos = static_cast<uint32_t>(row.size());
  off.push_back(eod_pos);  // off[nv] is EOD
  const uint32_t nv = static_cast<uint32_t>(s.vars.size());
  const uint32_t base = eod_pos + 1 + nv + 1 + static_cast<uint32_t>(mask.size());
  uint32_t jumps = 0;
  while ((base + jumps - 1) / 256 != jumps) jumps = (base + jumps - 1) / 256;
  const uint32_t real = eod_pos / 256;
  if (real + 1 < jumps) throw std::logic_error("layout needs two dummy jump bytes");
  for (uint32_t i = nv + 1; i-- > 0;) row.push_back(static_cast<uint8_t>(off[i] & 0xFF));
  // Jump byte k (k = 0 nearest nv): the first offset index at or past 256 * (k + 1).
  Bytes jump(jumps, 0xFF);
  for (uint32_t k = 0; k < real; ++k) {
    uint32_t i = 0;
    while (off[i] < 256 * (k + 1)) ++i;
    jump[k] = static_cast<uint8_t>(i);
  }
  for (uint32_t k = jumps; k-- > 0;) row.push_back(jump[k]);
  row.push_back(static_cast<uint8_t>(nv));
  row.insert(row.end(), mask.begin(), mask.end());
  if (row.size() != base + jumps) throw std::logic_error("encoder miscounted");
  return row;
}

void Push16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// [nc u16][fixed][vars][EOD u16][off nv-1 .. off 0 u16][nv u16][mask]
Bytes EncodeJet4(const RowSpec& s) {
  Bytes row;
  Push16(row, s.nc);
  row.insert(row.end(), s.fixed.begin(), s.fixed.end());
  std::vector<uint32_t> off;
  for (const std::string& v : s.vars) {
    off.push_back(static_cast<uint32_t>(row.size()));
    row.insert(row.end(), v.begin(), v.end());
  }
  if (s.var_trailer) {
    off.push_back(static_cast<uint32_t>(row.size()));
    for (size_t i = off.size(); i-- > 0;) Push16(row, off[i]);
    Push16(row, static_cast<uint32_t>(s.vars.size()));
  }
  const Bytes mask = MaskOf(s);
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

lf::Column Fixed(const std::string& name, uint8_t type, uint16_t number, uint16_t offset) {
  lf::Column c;
  c.name = name;
  c.type = type;
  c.number = number;
  c.flags = lf::col_flag::kFixed | lf::col_flag::kUpdatable;
  c.fixed_offset = offset;
  c.length = static_cast<uint16_t>(type == lf::col_type::kLong ? 4 : 2);
  return c;
}

lf::Column Var(const std::string& name, uint16_t number, uint16_t var_index) {
  lf::Column c;
  c.name = name;
  c.type = lf::col_type::kText;
  c.number = number;
  c.var_index = var_index;
  c.flags = lf::col_flag::kUpdatable;
  c.fixed_offset = 0xFFFF;  // garbage on variable columns in real files
  c.length = 255;
  return c;
}

// ID Long at 0, then `vars` Text columns.
lf::TableDef Table(uint16_t vars) {
  lf::TableDef t;
  t.name = "T";
  t.columns.push_back(Fixed("ID", lf::col_type::kLong, 0, 0));
  for (uint16_t v = 0; v < vars; ++v) {
    t.columns.push_back(Var("V" + std::to_string(v), static_cast<uint16_t>(v + 1), v));
  }
  t.num_var_cols = vars;
  t.max_cols = static_cast<uint16_t>(vars + 1);
  return t;
}

Bytes Long(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// ASCII text as a column stores it: bytes (Jet 3) or UCS-2 (Jet 4).
std::string Stored(const lf::FormatConstants& f, const std::string& ascii) {
  if (f.version == lf::JetVersion::kJet3) return ascii;
  std::string ucs2;
  for (char ch : ascii) ucs2 += {ch, '\0'};
  return ucs2;
}

struct Decoded {
  std::vector<lf::Value> values;
  lf::CrackedRow cracked;
};

// Puts the row alone on a data page and decodes every column.
Decoded Read(const lf::Pager& pager, const lf::TableDef& t, const Bytes& row) {
  const lf::Page page = DataPage(pager.format(), 3, 2, {row});
  const lf::RowSlot slot = lf::ReadRowSlot(pager, page, 0);
  Decoded d;
  d.cracked = lf::CrackRow(pager, t, page, slot);
  for (size_t k = 0; k < t.columns.size(); ++k) {
    d.values.push_back(lf::DecodeValue(pager, t.columns[k], page, d.cracked.columns[k]));
  }
  return d;
}

std::vector<lf::Value> Expected(uint32_t id, const std::vector<std::string>& vars) {
  std::vector<lf::Value> v = {lf::Value::Int(id)};
  for (const std::string& s : vars) v.push_back(lf::Value::Text(s));
  return v;
}

TEST(Jet3RowTest, ShortRowMatchesTheWorkedShippersRow) {
  // nwind Shippers row 0, byte for byte as the real engine wrote it.
  const Bytes row = {0x03, 0x01, 0x00, 0x00, 0x00, 'S', 'p', 'e',  'e',  'd',  'y',  ' ', 'E',
                     'x',  'p',  'r',  'e',  's',  's', '(', '5',  '0',  '3',  ')',  ' ', '5',
                     '5',  '5',  '-',  '9',  '8',  '3', '1', 0x21, 0x13, 0x05, 0x02, 0x07};
  ASSERT_EQ(EncodeJet3({3, Long(1), {"Speedy Express", "(503) 555-9831"}, {0x07}}), row);
  auto pager = BlankPager(lf::kJet3);
  EXPECT_EQ(Read(*pager, Table(2), row).values, Expected(1, {"Speedy Express", "(503) 555-9831"}));
}

struct JumpCase {
  const char* name;
  std::vector<size_t> lengths;  // of the variable values
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

class Jet3JumpTableTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(Jet3JumpTableTest, OffsetsPastByte255ComeBackWhole) {
  const JumpCase& c = GetParam();
  std::vector<std::string> vars;
  for (size_t k = 0; k < c.lengths.size(); ++k) {
    vars.push_back(std::string(c.lengths[k], static_cast<char>('a' + k % 26)));
  }
  const uint16_t nv = static_cast<uint16_t>(vars.size());
  const Bytes row = EncodeJet3({static_cast<uint16_t>(nv + 1), Long(77), vars, {}});
  auto pager = BlankPager(lf::kJet3);
  EXPECT_EQ(Read(*pager, Table(nv), row).values, Expected(77, vars)) << "row of " << row.size();
}

TEST(Jet3RowTest, ReusedLayoutForgetsTheOffsetsOfTheRowBefore) {
  // A scan cracks every row into one CrackedRow: a row with a jump table
  // keeps its offsets there, a short row reads them from its bytes, and
  // neither may see the other's.
  const std::vector<std::vector<std::string>> values = {
      {std::string(200, 'a'), std::string(100, 'b')}, {"c", "dd"},
      {std::string(251, 'e'), std::string(30, 'f')}, {"", "g"}};
  std::vector<Bytes> rows;
  for (size_t k = 0; k < values.size(); ++k) {
    rows.push_back(EncodeJet3({3, Long(static_cast<uint32_t>(k)), values[k], {}}));
  }
  auto pager = BlankPager(lf::kJet3);
  const lf::TableDef t = Table(2);
  const lf::Page page = DataPage(pager->format(), 3, 2, rows);
  lf::CrackedRow reused;
  for (uint32_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    lf::CrackRowInto(*pager, t, page, lf::ReadRowSlot(*pager, page, r), reused);
    std::vector<lf::Value> got;
    for (size_t k = 0; k < t.columns.size(); ++k) {
      got.push_back(lf::DecodeValue(*pager, t.columns[k], page, reused.Slice(t.columns[k], k)));
    }
    EXPECT_EQ(got, Expected(r, values[r]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Jet3JumpTableTest,
    ::testing::Values(
        // One real entry, pointing at EOD (311 bytes).
        JumpCase{"EodPastByte255", {200, 100}},
        // Two real entries; a value starts exactly at 256 (524 bytes).
        JumpCase{"ValueStartsAt256", {251, 10, 250}},
        // Consecutive boundaries fall in consecutive values.
        JumpCase{"BoundaryPerValue", {10, 255, 255, 5}},
        // A value spans two boundaries: both entries name the same index.
        JumpCase{"OneValueSpansTwoBoundaries", {10, 600, 5}},
        // An empty value sits on the boundary.
        JumpCase{"EmptyValueOnBoundary", {251, 0, 0, 40}},
        // 294 bytes, but the data ends below 256: the only jump byte is a dummy.
        JumpCase{"DummyEntryOnly", std::vector<size_t>(40, 6)},
        // Two jump bytes, the farthest a dummy (data ends below 512).
        JumpCase{"RealAndDummy", std::vector<size_t>(60, 8)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jet3RowTest, EveryLengthAroundTheFirstJumpReadsBack) {
  // Sweeps the row length across 256/257 and the dummy boundary.
  auto pager = BlankPager(lf::kJet3);
  const lf::TableDef t = Table(3);
  for (size_t a = 200; a < 256; ++a) {
    for (size_t b : {0, 1, 30, 60}) {
      const std::vector<std::string> vars = {std::string(a, 'x'), std::string(b, 'y'), "z"};
      const Bytes row = EncodeJet3({4, Long(5), vars, {}});
      EXPECT_EQ(Read(*pager, t, row).values, Expected(5, vars)) << a << "/" << b;
    }
  }
  // The same across 512/513, with one real entry below.
  const lf::TableDef t4 = Table(4);
  for (size_t a = 200; a < 256; ++a) {
    for (size_t b : {0, 2, 40}) {
      const std::vector<std::string> vars = {std::string(a, 'x'), std::string(255, 'w'),
                                             std::string(b, 'y'), "z"};
      const Bytes row = EncodeJet3({5, Long(6), vars, {}});
      EXPECT_EQ(Read(*pager, t4, row).values, Expected(6, vars)) << a << "/" << b;
    }
  }
}

TEST(Jet3RowTest, NullVariableValuesAreNullNotEmpty) {
  auto pager = BlankPager(lf::kJet3);
  // Bit 2 (V1) clear: null, stored with length 0.
  const Bytes row = EncodeJet3({3, Long(9), {"abc", ""}, {0x03}});
  const auto values = Read(*pager, Table(2), row).values;
  EXPECT_EQ(values[1], lf::Value::Text("abc"));
  EXPECT_TRUE(values[2].IsNull());
}

TEST(Jet3RowTest, TableWithoutVariableColumnsHasNoTrailer) {
  // Like nwind "Order Details": [nc][fixed][mask] only. Reading an nv byte
  // would take it from the fixed area.
  lf::TableDef t;
  t.columns = {Fixed("A", lf::col_type::kLong, 0, 0), Fixed("B", lf::col_type::kInteger, 1, 4)};
  t.num_var_cols = 0;
  RowSpec s{2, Long(0x01020304), {}, {0x03}, false};
  s.fixed.push_back(0xFE);
  s.fixed.push_back(0xFF);  // B = -2
  auto pager = BlankPager(lf::kJet3);
  const auto values = Read(*pager, t, EncodeJet3(s)).values;
  EXPECT_EQ(values, (std::vector<lf::Value>{lf::Value::Int(0x01020304), lf::Value::Int(-2)}));
}

// Rows written before columns were added read the new columns as null.
TEST(OlderRowTest, ColumnsPastTheRowAreNull) {
  for (const lf::FormatConstants* f : {&lf::kJet3, &lf::kJet4}) {
    SCOPED_TRACE(f->page_size);
    auto pager = BlankPager(*f);
    // The table now: ID, V0, Flag (Yes/No, col 2), N (Integer at 4, col 3), V1 (col 4).
    lf::TableDef t = Table(1);
    lf::Column flag;
    flag.name = "Flag";
    flag.type = lf::col_type::kBoolean;
    flag.number = 2;
    flag.flags = lf::col_flag::kFixed;
    t.columns.push_back(flag);
    t.columns.push_back(Fixed("N", lf::col_type::kInteger, 3, 4));
    t.columns.push_back(Var("V1", 4, 1));
    t.num_var_cols = 2;

    // Written with ID and V0 only: nc = 2, 4 fixed bytes, one variable value.
    const RowSpec old{2, Long(3), {Stored(*f, "old")}, {}};
    const Bytes row = f == &lf::kJet3 ? EncodeJet3(old) : EncodeJet4(old);
    const Decoded d = Read(*pager, t, row);
    EXPECT_EQ(d.values[0], lf::Value::Int(3));
    EXPECT_EQ(d.values[1], lf::Value::Text("old"));
    EXPECT_EQ(d.values[2], lf::Value::Bool(false));
    EXPECT_TRUE(d.values[3].IsNull());
    EXPECT_TRUE(d.values[4].IsNull());
    for (size_t k = 2; k < 5; ++k) EXPECT_FALSE(d.cracked.columns[k].present) << k;

    // nc = 5 (the bits exist), but the fixed area still ends after ID and
    // only one variable value is stored: N and V1 are not in this row.
    const RowSpec mid{5, Long(4), {Stored(*f, "mid")}, {0x1F}};
    const Decoded e = Read(*pager, t, f == &lf::kJet3 ? EncodeJet3(mid) : EncodeJet4(mid));
    EXPECT_EQ(e.values[1], lf::Value::Text("mid"));
    EXPECT_EQ(e.values[2], lf::Value::Bool(true));
    EXPECT_TRUE(e.values[3].IsNull());
    EXPECT_TRUE(e.values[4].IsNull());
  }
}

TEST(Jet4RowTest, LongRowsNeedNoJumpTable) {
  auto pager = BlankPager(lf::kJet4);
  const std::vector<std::string> vars = {std::string(600, 'a'), std::string(700, 'b'), "c"};
  RowSpec s{4, Long(12), {}, {}};
  for (const std::string& v : vars) s.vars.push_back(Stored(lf::kJet4, v));
  EXPECT_EQ(Read(*pager, Table(3), EncodeJet4(s)).values, Expected(12, vars));
}

struct DamagedRow {
  const char* name;
  bool jet4;
  Bytes row;
};

void PrintTo(const DamagedRow& c, std::ostream* os) { *os << c.name; }

class DamagedRowTest : public ::testing::TestWithParam<DamagedRow> {};

TEST_P(DamagedRowTest, IsReportedAsCorrupt) {
  const DamagedRow& c = GetParam();
  auto pager = BlankPager(c.jet4 ? lf::kJet4 : lf::kJet3);
  try {
    Read(*pager, Table(2), c.row);
    ADD_FAILURE() << "no error";
  } catch (const lf::Error& e) {
    EXPECT_EQ(e.code(), lf::ErrorCode::kCorrupt) << e.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedRowTest,
    ::testing::Values(
        DamagedRow{"Jet3Empty", false, {}}, DamagedRow{"Jet3MaskPastRow", false, {0xFF, 1, 2}},
        DamagedRow{"Jet3VarCountPastRow", false, {3, 1, 0, 0, 0, 0xF0, 0x07}},
        DamagedRow{"Jet3OffsetsBackwards", false, {3, 1, 0, 0, 0, 'a', 'b', 7, 5, 6, 2, 0x07}},
        DamagedRow{"Jet3EodPastRow", false, {3, 1, 0, 0, 0, 'a', 'b', 0x40, 6, 5, 2, 0x07}},
        DamagedRow{"Jet3FixedEndPastRow", false, {3, 1, 0, 0, 0, 'a', 'b', 7, 6, 0x70, 2, 0x07}},
        DamagedRow{"Jet4VarCountPastRow", true, {3, 0, 1, 0, 0, 0, 0xFF, 0x7F, 0x07}},
        DamagedRow{"Jet4EodPastRow",
                   true,
                   {3, 0, 1, 0, 0, 0, 'a', 0, 0x00, 0x10, 8, 0, 6, 0, 2, 0, 0x07}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lftest
