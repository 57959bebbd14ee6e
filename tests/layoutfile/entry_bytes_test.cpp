// The inline entry buffer against std::vector, across the inline/heap edge;
// the keys (whole numbers, Currency, floating point, dates) and row pointers
// that entries are made of.
#include "layoutfile/index/entry_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/entry_list.h"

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

// The check's comparisons of entry bytes take words at a time up to 16
// bytes: against plain byte order for every pair of lengths up to 20, equal
// or differing in one byte at any place (by one, or in the high bit).
TEST(EntryList, ComparesEntriesAsUnsignedBytesThenLength) {
  const std::vector<uint8_t> base = Counting(20, 0x78);  // crosses 0x7F to 0x80
  for (size_t na = 0; na <= base.size(); ++na) {
    for (size_t nb = 0; nb <= base.size(); ++nb) {
      const std::vector<uint8_t> a(base.begin(), base.begin() + static_cast<long>(na));
      std::vector<std::vector<uint8_t>> others = {
          std::vector<uint8_t>(base.begin(), base.begin() + static_cast<long>(nb))};
      for (size_t p = 0; p < nb; ++p) {
        for (uint8_t change : {uint8_t{0x01}, uint8_t{0x80}}) {
          others.push_back(others[0]);
          others.back()[p] = static_cast<uint8_t>(others.back()[p] ^ change);
        }
      }
      for (const std::vector<uint8_t>& b : others) {
        SCOPED_TRACE(testing::PrintToString(a) + " vs " + testing::PrintToString(b));
        EXPECT_EQ(lf::EntryLess(a, b), a < b);
        EXPECT_EQ(lf::EntryLess(b, a), b < a);
        EXPECT_EQ(lf::EntryEqual(a, b), a == b);
      }
    }
  }
}

// An entry made whole from the first entry's prefix and its own bytes, for
// every split of up to 20 bytes each, packed one after another.
TEST(EntryList, JoinsSharedAndOwnBytes) {
  const std::vector<uint8_t> shared = Counting(20, 0x10);
  const std::vector<uint8_t> own = Counting(20, 0xA0);
  lf::EntryList list;
  std::vector<std::vector<uint8_t>> expected;
  for (size_t s = 0; s <= shared.size(); ++s) {
    for (size_t o = 0; o <= own.size(); ++o) {
      list.AddJoined(std::span(shared).first(s), std::span(own).first(o), 0);
      expected.emplace_back(shared.begin(), shared.begin() + static_cast<long>(s));
      expected.back().insert(expected.back().end(), own.begin(),
                             own.begin() + static_cast<long>(o));
    }
  }
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto entry = list.at(i);
    EXPECT_EQ(std::vector<uint8_t>(entry.begin(), entry.end()), expected[i]) << i;
  }
}

// Whole-number keys as the engine stores them, from a Value (EncodeKeyColumn)
// and from a row's stored bits (EncodeWholeNumberKey, as the index check
// reads them): one encoder behind both.
TEST(EntryKey, WholeNumberKeysAreTheEnginesBytes) {
  struct Case {
    uint8_t type;
    bool ascending;
    int64_t value;
    std::vector<uint8_t> key;
  };
  const Case cases[] = {
      {lf::col_type::kByte, true, 5, {0x7F, 0x05}},
      {lf::col_type::kByte, false, 5, {0x80, 0xFA}},
      {lf::col_type::kInteger, true, 1, {0x7F, 0x80, 0x01}},
      {lf::col_type::kInteger, true, -1, {0x7F, 0x7F, 0xFF}},
      {lf::col_type::kInteger, false, 1, {0x80, 0x7F, 0xFE}},
      {lf::col_type::kLong, true, 7, {0x7F, 0x80, 0x00, 0x00, 0x07}},
      {lf::col_type::kLong, true, INT32_MIN, {0x7F, 0x00, 0x00, 0x00, 0x00}},
      {lf::col_type::kLong, false, -2, {0x80, 0x80, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.ascending << " " << c.value);
    lf::Column column;
    column.type = c.type;
    EXPECT_EQ(AsVector(lf::EncodeKeyColumn(lf::JetVersion::kJet4, column, c.ascending,
                                           lf::Value::Int(c.value), "the test")),
              c.key);
    uint8_t out[lf::kMaxWholeNumberKeySize];
    const size_t size = lf::EncodeWholeNumberKey(lf::WholeNumberKeyWidth(c.type), c.ascending,
                                                 static_cast<uint32_t>(c.value), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + size), c.key);
  }
  EXPECT_EQ(lf::WholeNumberKeyWidth(lf::col_type::kDouble), 0u);
}

// Currency, floating-point, Date/Time, Yes/No and Replication ID keys: the
// bytes of a few values,
// and keys that sort as their values do in both directions (the real
// samples' indexes over such columns check the rest, value by value).
TEST(EntryKey, FixedKeysSortAsTheirValues) {
  struct Case {
    uint8_t type;
    bool ascending;
    lf::Value value;
    std::vector<uint8_t> key;
  };
  const auto currency = [](int64_t scaled) {
    lf::Value v;
    v.kind = lf::Value::Kind::kCurrency;
    v.i = scaled;
    return v;
  };
  const auto real = [](lf::Value::Kind kind, double d) {
    lf::Value v;
    v.kind = kind;
    v.d = d;
    return v;
  };
  using K = lf::Value::Kind;
  lf::Value guid;
  guid.kind = K::kGuid;
  guid.s = std::string("\x7b\x9b\xc4\x0f\x56\xe6\x28\x42\xae\xdc\xdf\x8b\xdf\x4c\x4a\x64", 16);
  const Case cases[] = {
      {lf::col_type::kCurrency, true, currency(10000), {0x7F, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}},
      {lf::col_type::kCurrency, false, currency(-1),
       {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {lf::col_type::kDouble, true, real(K::kDouble, 1.0), {0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {lf::col_type::kDouble, true, real(K::kDouble, -1.0),
       {0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {lf::col_type::kSingle, true, real(K::kSingle, 1.0), {0x7F, 0xBF, 0x80, 0, 0}},
      {lf::col_type::kSingle, false, real(K::kSingle, 1.0), {0x80, 0x40, 0x7F, 0xFF, 0xFF}},
      {lf::col_type::kDateTime, true, real(K::kDateTime, 0.0), {0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {lf::col_type::kBoolean, true, lf::Value::Bool(true), {0x7F, 0x00}},
      {lf::col_type::kBoolean, false, lf::Value::Bool(false), {0x80, 0x00}},
      // A Replication ID of testIndexCodesV1997.mdb's Table13, as its leaf holds it.
      {lf::col_type::kGuid, true, guid,
       {0x7F, 0x0F, 0xC4, 0x9B, 0x7B, 0xE6, 0x56, 0x42, 0x28, 0x09,
        0xAE, 0xDC, 0xDF, 0x8B, 0xDF, 0x4C, 0x4A, 0x64, 0x08}},
      {lf::col_type::kGuid, false, guid,
       {0x80, 0xF0, 0x3B, 0x64, 0x84, 0x19, 0xA9, 0xBD, 0xD7, 0x09,
        0x51, 0x23, 0x20, 0x74, 0x20, 0xB3, 0xB5, 0x9B, 0xF7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.ascending << " " << c.value.AsText());
    lf::Column column;
    column.type = c.type;
    EXPECT_EQ(AsVector(lf::EncodeKeyColumn(lf::JetVersion::kJet3, column, c.ascending, c.value,
                                           "the test")),
              c.key);
  }
  const double sorted[] = {-8540982423.45, -1.1, -0.00035134, 0.0, 0.000345134, 1.1, 7567345.45};
  for (const uint8_t type : {lf::col_type::kSingle, lf::col_type::kDouble, lf::col_type::kDateTime,
                             lf::col_type::kCurrency}) {
    lf::Column column;
    column.type = type;
    for (const bool ascending : {true, false}) {
      std::vector<lf::EntryBytes> keys;
      for (const double d : sorted) {
        const lf::Value v = type == lf::col_type::kCurrency ? currency(std::llround(d * 10000))
                            : type == lf::col_type::kSingle ? real(K::kSingle, static_cast<float>(d))
                                                            : real(K::kDouble, d);
        keys.push_back(lf::EncodeKeyColumn(lf::JetVersion::kJet4, column, ascending, v, "the test"));
      }
      for (size_t i = 1; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i - 1] < keys[i], ascending) << int(type) << " " << sorted[i];
      }
    }
  }
}

}  // namespace

// The order of a list is that of a stable sort (equal entries in the order
// added), whatever runs of sorted entries it holds: the check tells
// duplicates and the rebuild lays down the tree in that order.
TEST(EntryList, SortedOrderIsTheStableOrder) {
  std::mt19937 random(7);
  const auto entry = [&](int key) {
    // Short and long entries (inline and heap), some a prefix of others.
    std::vector<uint8_t> e(static_cast<size_t>(1 + key % 3) * 9, static_cast<uint8_t>(key / 3));
    return e;
  };
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  std::vector<int> ascending(300), random_keys(301), nearly(300), runs;
  std::iota(ascending.begin(), ascending.end(), 0);
  for (int& k : random_keys) k = static_cast<int>(random() % 40);  // many equal
  nearly = ascending;
  std::swap(nearly[120], nearly[121]);
  nearly[200] = 3;
  for (int r = 0; r < 5; ++r) {
    for (int k = 0; k < 60; ++k) runs.push_back(k * 2 + r % 2);
  }
  const Case cases[] = {
      {"empty", {}},
      {"one", {5}},
      {"sorted", ascending},
      {"descending", {9, 8, 7, 7, 6, 5, 5, 5, 4, 0}},
      {"random with equal keys", random_keys},
      {"sorted but two", nearly},
      {"five sorted runs (odd count)", runs},
      {"all equal", std::vector<int>(50, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lf::EntryList list;
    for (size_t i = 0; i < c.keys.size(); ++i) list.Add(entry(c.keys[i]), static_cast<uint32_t>(i));
    std::vector<size_t> want(list.size());
    std::iota(want.begin(), want.end(), size_t{0});
    std::stable_sort(want.begin(), want.end(),
                     [&](size_t a, size_t b) { return lf::EntryLess(list.at(a), list.at(b)); });
    EXPECT_EQ(list.SortedOrder(), want);
  }
}
