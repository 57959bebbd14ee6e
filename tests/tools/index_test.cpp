// Index pages: key bytes as the format defines them, and trees whose
// entries are sorted and point at the rows that carry those keys.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cases.h"
#include "layoutfile/database.h"
#include "layoutfile/index_check.h"
#include "layoutfile/index/text_key.h"
#include "layoutfile/table/table_def.h"
#include "page_reader.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/index_writer.h"
#include "tools/mklayout/synthetic.h"

namespace mklayout::testing {
namespace {

namespace lf = layoutfile;
using V = lf::Value;

// One value and its full expected key, flag byte included.
struct KeyCase {
  ColumnType type;
  bool ascending;
  V value;
  std::vector<uint8_t> bytes;
};

// Flipping the sign bit makes negative numbers sort below positive ones when keys are compared as
// unsigned bytes. A descending key is the complement of the ascending one, flag included.
TEST(IndexKeyTest, IntegerKeysAreBigEndianWithTheSignBitFlipped) {
  // 10248 is 0x2808; with the sign bit flipped it becomes 80 00 28 08 behind the flag 7F.
  // Descending 2860 is 0x0B2C, flipped to 80 00 0B 2C and complemented to 7F FF F4 D3 behind 80.
  // Byte values are unsigned and get no flip. Null is a lone flag that sorts first when ascending
  // (00 before 7F) and last when descending (FF after 80).
  const std::vector<KeyCase> cases = {
      {ColumnType::kLong, true, V::Int(10248), {0x7F, 0x80, 0x00, 0x28, 0x08}},
      {ColumnType::kLong, true, V::Int(-2147483647 - 1), {0x7F, 0x00, 0x00, 0x00, 0x00}},
      {ColumnType::kLong, true, V::Int(-1), {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
      {ColumnType::kLong, false, V::Int(2860), {0x80, 0x7F, 0xFF, 0xF4, 0xD3}},
      {ColumnType::kInteger, true, V::Int(1), {0x7F, 0x80, 0x01}},
      {ColumnType::kInteger, true, V::Int(-32768), {0x7F, 0x00, 0x00}},
      {ColumnType::kByte, true, V::Int(200), {0x7F, 0xC8}},
      {ColumnType::kByte, false, V::Int(200), {0x80, 0x37}},
      {ColumnType::kLong, true, V::Null(), {0x00}},
      {ColumnType::kLong, false, V::Null(), {0xFF}},
  };
  for (const KeyCase& c : cases) {
    ColumnLayout col;
    col.spec.type = c.type;
    col.number = 0;
    EXPECT_EQ(EncodeKey({{&col, c.ascending}}, {c.value}, lf::JetVersion::kJet3), c.bytes)
        << TypeName(c.type) << (c.ascending ? " asc " : " desc ") << c.value.i;
  }
}

// The build has to fail with an error that names both the column and the index, so that the author
// of a description can find the cause.
TEST(IndexKeyTest, KeysWhoseBytesAreNotKnownAreRefusedByName) {
  struct Case {
    ColumnSpec column;
    V value;
    const char* message;
    bool jet4_only = false;
  };
  const Case cases[] = {
      {{"price", ColumnType::kDouble}, V{V::Kind::kDouble, 0, 1.5, {}}, "\"price\" is Double"},
      {{"memo", ColumnType::kMemo}, V::Text("A"), "\"memo\" is Memo"},
      // Longer than a Jet 4 key holds.
      {{"name", ColumnType::kText, 200}, V::Text(std::string(150, 'A')),
       "row 1: the text of column \"name\" has 150 characters", true},
  };
  for (Format format : {Format::kJet3, Format::kJet4}) {
    for (const Case& c : cases) {
      // The long text is tried in Jet 4 only, because the limit it exceeds belongs to that format.
      if (c.jet4_only && format != Format::kJet4) continue;
      SCOPED_TRACE(c.message);
      DatabaseSpec spec;
      spec.format = format;
      TableSpec t;
      t.name = "T";
      t.columns = {c.column};
      // The null comes first, so the refused value is in row 1, counted from 0, as the expected
      // message says.
      t.rows = {{V::Null()}, {c.value}};
      t.indexes = {{"by_it", {c.column.name}, {}, false, false}};
      spec.tables = {t};
      try {
        Build(spec);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("index \"by_it\""), std::string::npos) << e.what();
      }
    }
  }
}

TEST(IndexKeyTest, UniqueIndexRefusesEqualKeys) {
  DatabaseSpec spec;
  TableSpec t;
  t.name = "T";
  t.columns = {{"id", ColumnType::kLong}};
  // The equal keys are not neighbours, so a check that compared only adjacent rows in table order
  // would miss them.
  t.rows = {{V::Int(1)}, {V::Int(2)}, {V::Int(1)}};
  t.indexes = {{"pk", {"id"}, {}, true, true}};
  spec.tables = {t};
  EXPECT_THROW(Build(spec), Error);
}

// Expected entry key bytes, written out from the format rules.
std::vector<uint8_t> ExpectedKey(const std::vector<std::pair<const ColumnSpec*, bool>>& cols,
                                 const std::vector<V>& values, lf::JetVersion version) {
  // `cols` and `values` run in parallel, one pair per key column, and the parts are joined without
  // separators. Except for text, nothing here uses the builder's encoder, so a mistake there is
  // not repeated in the expectation.
  std::vector<uint8_t> out;
  for (size_t k = 0; k < cols.size(); ++k) {
    bool asc = cols[k].second;
    const V& v = values[k];
    // A null adds its flag and no value bytes; the next column's flag follows at once.
    if (v.IsNull()) {
      out.push_back(asc ? 0x00 : 0xFF);
      continue;
    }
    out.push_back(asc ? 0x7F : 0x80);
    if (cols[k].first->type == ColumnType::kText) {
      // The engine's text keys, which its tests hold against the real files.
      lf::Column c;
      c.name = cols[k].first->name;
      c.type = lf::col_type::kText;
      c.sort_order = lf::header::kGeneralSortOrder;
      lf::AppendTextKey(version, c, v.s, asc, "test", out);
      continue;
    }
    std::vector<uint8_t> b;
    // The unsigned copy makes the shifts well defined for negative values.
    uint32_t u = static_cast<uint32_t>(v.i);
    switch (cols[k].first->type) {
      case ColumnType::kByte:
        b = {static_cast<uint8_t>(u)};
        break;
      case ColumnType::kInteger:
        // For -32768 the copy is 0xFFFF8000 and the flip gives 0xFFFF0000; the casts keep the low
        // two bytes, 00 00.
        u ^= 0x8000;
        b = {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
        break;
      default:
        u ^= 0x80000000u;
        b = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
             static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
    }
    // Complementing each byte reverses the order: Integer 1 is 80 01 ascending and 7F FE
    // descending.
    for (uint8_t x : b) out.push_back(asc ? x : static_cast<uint8_t>(~x));
  }
  return out;
}

class IndexTreeTest : public ::testing::TestWithParam<std::string> {};

// Checks the leaves first and the nodes afterwards. Leaf chains are found by scanning all pages,
// without the root pointers, and each chain is then matched to an index by recomputing the keys of
// the rows it points at.
TEST_P(IndexTreeTest, LeafChainsHoldEverySortedKeyOnce) {
  const std::string name = GetParam();
  DatabaseSpec spec;
  for (const NamedCase& c : WriterCases()) {
    if (c.name == name) spec = c.spec;
  }
  const lf::FormatConstants& f = spec.format == Format::kJet4 ? lf::kJet4 : lf::kJet3;
  std::vector<uint8_t> bytes = Build(spec);
  PageReader pages(bytes, f);
  lf::OpenOptions open;
  open.password = spec.password;
  auto db = lf::Database::OpenBuffer(bytes, name, open);

  // Leaf chains by owner: each chain head (no previous page) starts one index.
  std::map<uint32_t, std::vector<uint32_t>> heads;
  // Page 0 is the file header, so the scan starts at 1. A leaf without a previous page starts a
  // chain, filed under the owner number at offset 4, which is looked up below as the table's
  // definition page.
  for (uint32_t n = 1; n < pages.page_count(); ++n) {
    if (pages.Type(n) == lf::page_type::kIndexLeaf && pages.U32(n, f.idx_prev_page) == 0) {
      heads[pages.U32(n, 4)].push_back(n);
    }
  }
  size_t checked = 0;
  for (const TableSpec& t : spec.tables) {
    if (t.indexes.empty()) continue;
    const lf::TableDef& def = db->Table(t.name);
    std::map<uint32_t, std::vector<V>> by_slot;  // header slot -> row
    db->Scan(def, [&](const lf::RowView& row) {
      std::vector<V> values;
      for (const lf::Column& c : def.columns) values.push_back(row.Get(c));
      // Keyed by the packed page and row number, the same form in which entries hold their row
      // address, so an entry leads straight to its values.
      by_slot[lf::MakePgRow(row.id().page, row.id().row)] = values;
    });
    // Two rows reported at the same slot would collapse into one map element and fail here.
    ASSERT_EQ(by_slot.size(), t.rows.size());
    const auto& chains = heads[def.tdef_page];
    ASSERT_EQ(chains.size(), t.indexes.size()) << t.name;
    std::vector<bool> matched(t.indexes.size(), false);
    // A chain does not say which index it belongs to, so it is tried against each index of the
    // table. An index passes when some chain carries exactly its keys.
    for (uint32_t head : chains) {
      std::vector<std::vector<uint8_t>> entries;
      for (uint32_t p = head; p != 0; p = pages.U32(p, f.idx_next_page)) {
        for (auto& e : pages.IndexEntries(p)) entries.push_back(e.bytes);
      }
      ASSERT_EQ(entries.size(), t.rows.size());
      EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
      // Find the index whose key the entries carry.
      for (size_t i = 0; i < t.indexes.size(); ++i) {
        std::vector<std::pair<const ColumnSpec*, bool>> cols;
        std::vector<size_t> positions;
        for (size_t k = 0; k < t.indexes[i].columns.size(); ++k) {
          for (size_t c = 0; c < t.columns.size(); ++c) {
            if (t.columns[c].name == t.indexes[i].columns[k]) {
              // A column beyond the end of `ascending` counts as ascending.
              cols.push_back(
                  {&t.columns[c], k >= t.indexes[i].ascending.size() || t.indexes[i].ascending[k]});
              positions.push_back(c);
            }
          }
        }
        bool all = true;
        for (const auto& e : entries) {
          size_t n = e.size();
          // The last four bytes are the row address, three for the page and one for the row, high
          // byte first. 00 01 02 05 becomes 0x00010205: page 0x0102, row 5.
          uint32_t slot =
              (static_cast<uint32_t>(e[n - 4]) << 16 | e[n - 3] << 8 | e[n - 2]) << 8 | e[n - 1];
          auto row = by_slot.find(slot);
          if (row == by_slot.end()) {
            // An address that belongs to no row rules the match out, whatever the key bytes are.
            all = false;
            break;
          }
          std::vector<V> key;
          for (size_t c : positions) key.push_back(row->second[c]);
          all = all && std::vector<uint8_t>(e.begin(), e.end() - 4) == ExpectedKey(cols, key, f.version);
        }
        if (all) matched[i] = true;
      }
      ++checked;
    }
    for (size_t i = 0; i < matched.size(); ++i) {
      EXPECT_TRUE(matched[i]) << t.name << " index " << t.indexes[i].name;
    }
  }
  // Keeps the test from passing when the chosen case has no index at all.
  EXPECT_GT(checked, 0u);

  // Every node entry repeats the last leaf entry below its child; a node's
  // last child is its tail.
  std::function<std::vector<uint8_t>(uint32_t)> last_below = [&](uint32_t p) {
    auto entries = pages.IndexEntries(p);
    // Goes straight to the tail, which is the last child of each node the builder writes; the loop
    // below expects it to be set.
    if (pages.Type(p) == lf::page_type::kIndexNode) return last_below(pages.U32(p, f.idx_tail_page));
    return entries.empty() ? std::vector<uint8_t>{} : entries.back().bytes;
  };
  for (uint32_t n = 1; n < pages.page_count(); ++n) {
    if (pages.Type(n) != lf::page_type::kIndexNode) continue;
    EXPECT_NE(pages.U32(n, f.idx_tail_page), 0u) << "node " << n;
    // The stored bytes must equal the whole last entry, row address included, and not just its
    // key.
    for (const auto& e : pages.IndexEntries(n)) {
      EXPECT_EQ(last_below(e.child), e.bytes) << "node " << n << " child " << e.child;
    }
  }
}

// --synthetic with both index options: every entry matches its row, keys
// compared, in both formats.
TEST(IndexKeyTest, SyntheticIndexesOnKeydataAndPageAreConsistent) {
  for (Format format : {Format::kJet3, Format::kJet4}) {
    SyntheticOptions o;
    o.pages = 60;
    o.buttons_per_page = 30;
    o.format = format;
    o.index_keydata = true;
    o.index_page_keydata = true;
    const DatabaseSpec spec = SyntheticLayout(o);
    lf::OpenOptions open;
    open.password = spec.password;
    auto db = lf::Database::OpenBuffer(Build(spec), "synthetic", open);
    const std::vector<lf::IndexCheck> checks = lf::CheckIndexes(*db, db->Table("BUTTONTB"));
    // One check for each of the two options set above.
    ASSERT_EQ(checks.size(), 2u);
    for (const lf::IndexCheck& c : checks) {
      SCOPED_TRACE(c.index);
      EXPECT_TRUE(c.healthy()) << (c.problems.empty() ? "" : c.problems[0].what);
      // Asked separately from healthy(), so that keys left uncompared cannot go unnoticed;
      // keys_unchecked is printed when this fails.
      EXPECT_TRUE(c.keys_compared) << c.keys_unchecked;
      EXPECT_EQ(c.entries, spec.tables[0].rows.size());
      // 60 pages of 30 buttons are enough rows to need a node level in both formats.
      EXPECT_GE(c.depth, 2u);
    }
  }
}

// These names must match WriterCases() exactly, since the test looks its description up by name.
INSTANTIATE_TEST_SUITE_P(Cases, IndexTreeTest,
                         ::testing::Values("Jet3IndexesRelocatedDeleted",
                                           "Jet4IndexesRelocatedDeleted", "Jet3ManyPages",
                                           "Jet4ManyPages"));

}  // namespace
}  // namespace mklayout::testing
