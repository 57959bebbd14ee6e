// The inline entry buffer against std::vector, across the inline/heap edge;
// the whole-number keys and row pointers that entries are made of.
#include "layoutfile/index/entry_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "layoutfile/index/entry_key.h"

namespace lf = layoutfile;

namespace {

std::vector<uint8_t> Counting(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<uint8_t> AsVector(const lf::EntryBytes& e) { return {e.begin(), e.end()}; }

TEST(EntryBytes, BehavesLikeAVectorOnEitherSideOfTheInlineSize) {
  constexpr size_t kEdge = lf::EntryBytes::kInline;
  for (size_t n : {size_t{0}, size_t{1}, kEdge - 1, kEdge, kEdge + 1, 3 * kEdge}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> want = Counting(n, 1);
    lf::EntryBytes e(want.begin(), want.end());
    EXPECT_EQ(AsVector(e), want);

    // Copies and moves keep the bytes and leave the source usable.
    lf::EntryBytes copy = e;
    lf::EntryBytes moved = std::move(copy);
    EXPECT_EQ(AsVector(moved), want);
    EXPECT_TRUE(copy.empty());
    copy = moved;
    moved = std::move(copy);
    EXPECT_EQ(AsVector(moved), want);

    // Growing by insert and push_back across the edge keeps what was there.
    std::vector<uint8_t> grown = want;
    const std::vector<uint8_t> middle = Counting(kEdge, 100);
    grown.insert(grown.begin() + static_cast<long>(n / 2), middle.begin(), middle.end());
    grown.push_back(7);
    e.insert(e.begin() + n / 2, middle.begin(), middle.end());
    e.push_back(7);
    EXPECT_EQ(AsVector(e), grown);
    e.erase(e.begin() + n / 2, e.begin() + n / 2 + kEdge);
    grown.erase(grown.begin() + static_cast<long>(n / 2),
                grown.begin() + static_cast<long>(n / 2 + kEdge));
    EXPECT_EQ(AsVector(e), grown);
    e.resize(n + 2, 0xEE);
    grown.resize(n + 2, 0xEE);
    EXPECT_EQ(AsVector(e), grown);
  }
}

TEST(EntryBytes, OrdersAsUnsignedBytesThenLength) {
  const std::vector<std::vector<uint8_t>> sorted = {
      {}, {0x00}, {0x00, 0x00}, {0x01}, {0x7F, 0xFF}, {0x80}, {0xFF}, Counting(30, 0xFF)};
  for (size_t i = 0; i < sorted.size(); ++i) {
    for (size_t j = 0; j < sorted.size(); ++j) {
      const lf::EntryBytes a(sorted[i].begin(), sorted[i].end());
      const lf::EntryBytes b(sorted[j].begin(), sorted[j].end());
      EXPECT_EQ(a < b, i < j) << i << " " << j;
      EXPECT_EQ(a == b, i == j) << i << " " << j;
    }
  }
}

std::vector<uint8_t> NumberKey(uint8_t type, bool ascending, int64_t value) {
  lf::Column column;
  column.type = type;
  return AsVector(lf::EncodeKeyColumn(lf::JetVersion::kJet4, column, ascending,
                                      lf::Value::Int(value), "the test"));
}

TEST(EntryKey, WholeNumberKeysAreTheEnginesBytes) {
  using V = std::vector<uint8_t>;
  EXPECT_EQ(NumberKey(lf::col_type::kByte, true, 5), (V{0x7F, 0x05}));
  EXPECT_EQ(NumberKey(lf::col_type::kByte, false, 5), (V{0x80, 0xFA}));
  EXPECT_EQ(NumberKey(lf::col_type::kInteger, true, 1), (V{0x7F, 0x80, 0x01}));
  EXPECT_EQ(NumberKey(lf::col_type::kInteger, true, -1), (V{0x7F, 0x7F, 0xFF}));
  EXPECT_EQ(NumberKey(lf::col_type::kInteger, false, 1), (V{0x80, 0x7F, 0xFE}));
  EXPECT_EQ(NumberKey(lf::col_type::kLong, true, 7), (V{0x7F, 0x80, 0x00, 0x00, 0x07}));
  EXPECT_EQ(NumberKey(lf::col_type::kLong, false, -2), (V{0x80, 0x80, 0x00, 0x00, 0x01}));
  lf::Column long_column;
  long_column.type = lf::col_type::kLong;
  EXPECT_EQ(AsVector(lf::EncodeKeyColumn(lf::JetVersion::kJet3, long_column, false,
                                         lf::Value::Null(), "the test")),
            (V{0xFF}));
}

// The encoder the index check calls on a row's stored bits, and the one
// behind EncodeKeyColumn, are one: same bytes, and in the numbers' order.
TEST(EntryKey, WholeNumberKeysSortAsTheirNumbers) {
  struct Type {
    uint8_t type;
    int64_t low;
    int64_t high;
  };
  for (const Type& t :
       {Type{lf::col_type::kByte, 0, 255}, Type{lf::col_type::kInteger, -32768, 32767},
        Type{lf::col_type::kLong, INT32_MIN, INT32_MAX}}) {
    const uint32_t width = lf::WholeNumberKeyWidth(t.type);
    ASSERT_NE(width, 0u);
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(testing::Message() << int(t.type) << (ascending ? " ascending" : " descending"));
      std::vector<int64_t> values = {t.low, t.low + 1, -2, -1, 0, 1, 200, t.high - 1, t.high};
      std::erase_if(values, [&](int64_t v) { return v < t.low || v > t.high; });
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      std::vector<uint8_t> before;
      for (int64_t v : values) {
        const std::vector<uint8_t> key = NumberKey(t.type, ascending, v);
        uint8_t out[lf::kMaxWholeNumberKeySize];
        const size_t size =
            lf::EncodeWholeNumberKey(width, ascending, static_cast<uint32_t>(v), out);
        ASSERT_EQ(size, 1 + width);
        EXPECT_EQ(std::vector<uint8_t>(out, out + size), key) << v;
        if (!before.empty()) {
          EXPECT_EQ(before < key, ascending) << v;
        }
        before = key;
      }
    }
  }
  EXPECT_EQ(lf::WholeNumberKeyWidth(lf::col_type::kText), 0u);
  EXPECT_EQ(lf::WholeNumberKeyWidth(lf::col_type::kDouble), 0u);
}

TEST(EntryKey, RowPointerIsThePgRowBigEndian) {
  uint8_t entry[6] = {0x7F, 0x01};
  EXPECT_EQ(lf::AppendRowPointer(0x123456, 0x9A, entry + 2), lf::kRowPointerSize);
  EXPECT_EQ(std::vector<uint8_t>(entry + 2, entry + 6),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x9A}));
  EXPECT_EQ(lf::RowPointerOf(entry), lf::MakePgRow(0x123456, 0x9A));
  EXPECT_EQ(lf::PageOf(lf::RowPointerOf(entry)), 0x123456u);
  EXPECT_EQ(lf::RowOf(lf::RowPointerOf(entry)), 0x9Au);
}

}  // namespace
