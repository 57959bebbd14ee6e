// Re-keying rows whose key column is indexed: after every call the whole
// index is walked and compared entry by entry with the rows, and the tree's
// shape shows that the path under test (moves, splits, dropped pages, a new
// root) was taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/index_check.h"
#include "layoutfile/key_writer.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/page_edits.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

using write_test::ReadAll;

struct Row {
  RowId id;
  int64_t key;
};

// Live rows with a key, in key order (scan order among equal keys).
std::vector<Row> KeyedRows(const Database& db) {
  const TableDef& t = db.Table("BUTTONTB");
  const Column* key = t.FindColumn("keydata");
  std::vector<Row> out;
  db.Scan(t, [&](const RowView& row) {
    if (auto v = row.Get(*key).AsInteger()) out.push_back({row.id(), *v});
  });
  std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  return out;
}

// Pages per level of real index `k`, root first, read straight from the pages.
std::vector<size_t> LevelSizes(const Database& db, size_t k) {
  const Pager& pager = db.pager();
  const FormatConstants& f = pager.format();
  std::vector<size_t> out;
  std::vector<uint32_t> level{db.Table("BUTTONTB").real_indexes[k].root_page};
  while (!level.empty() && out.size() < 16) {
    out.push_back(level.size());
    std::vector<uint32_t> below;
    for (uint32_t number : level) {
      auto page = pager.Read(number);
      if (page->bytes[0] != page_type::kIndexNode) continue;
      const ByteView v = page->view();
      const uint32_t prefix = IndexPrefixLength(v, f);
      std::vector<uint8_t> first;
      uint32_t start = f.idx_entries_start;
      for (uint32_t b = 0; f.idx_bitmap + b / 8 < f.idx_entries_start; ++b) {
        if (!((page->bytes[f.idx_bitmap + b / 8] >> (b % 8)) & 1)) continue;
        const uint32_t end = f.idx_entries_start + b;
        std::vector<uint8_t> e;
        if (!first.empty()) e.assign(first.begin(), first.begin() + prefix);
        e.insert(e.end(), page->bytes.begin() + start, page->bytes.begin() + end);
        if (first.empty()) first = e;
        below.push_back(LoadU32BigEndian(e.data() + e.size() - index_page::kChildSize));
        start = end;
      }
      if (uint32_t tail = v.U32(f.idx_tail_page)) below.push_back(tail);
    }
    level = std::move(below);
  }
  return out;
}

void ExpectEveryIndexMatchesTheRows(const fs::path& file, const std::string& when) {
  auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword});
  const TableDef& t = db->Table("BUTTONTB");
  size_t rows = 0;
  db->Scan(t, [&](const RowView&) { ++rows; });
  for (const IndexCheck& c : CheckIndexes(*db, t)) {
    ASSERT_TRUE(c.healthy()) << when << ", " << c.index << ": " << c.problems.front().what;
    EXPECT_TRUE(c.keys_compared) << c.index;
    EXPECT_EQ(c.entries, rows) << when << ", " << c.index;
  }
}

using Plan = std::function<std::vector<KeyChange>(const std::vector<Row>&)>;

struct TreeCase {
  const char* name;
  std::vector<mklayout::IndexSpec> indexes;
  int rows;       // Jet 3; Jet 4 pages hold twice as much
  int rows_jet4;  // 0: the same
  Plan plan;         // all changes; applied in calls of `batch`
  size_t batch;
  // What the shape of real index 0 must show afterwards.
  enum Expect {
    kAnyShape,
    kSameShape,
    kMoreLeaves,
    kFewerLeaves,
    kMoreNodes,
    kDeeper,
    kRootKeepsOneLeaf,  // from a root over two leaves to a root over one
  } expect;
  bool null_keys = true;  // a few rows without a key (their entries take room in the first leaf)
};

std::vector<KeyChange> Move(const std::vector<Row>& rows, size_t first, size_t count,
                            const std::function<int64_t(size_t)>& to) {
  std::vector<KeyChange> out;
  for (size_t i = first; i < first + count && i < rows.size(); ++i) {
    out.push_back({rows[i].id, rows[i].key, to(i - first)});
  }
  return out;
}

const mklayout::IndexSpec kKey{"keydata", {"keydata"}, {}, false, false};
const mklayout::IndexSpec kKeyDown{"keydata_down", {"keydata"}, {false}, false, false};
const mklayout::IndexSpec kKeyX{"key_x", {"keydata", "X1"}, {}, false, false};
const mklayout::IndexSpec kXKey{"x_key", {"X1", "keydata"}, {true, false}, false, false};
const mklayout::IndexSpec kHalfFull{"keydata_half", {"keydata"}, {}, false, false, 0.5};
// Two leaves whose entries together fit one.
const mklayout::IndexSpec kThin{"keydata_thin", {"keydata"}, {}, false, false, 0.35};
// Wide entries: few per page, so that nodes fill with few rows.
const mklayout::IndexSpec kWide{"wide", {"keydata", "X1", "Y1", "X2", "Y2"}, {}, false, false};

// Every third row, from the whole table.
std::vector<KeyChange> Scattered(const std::vector<Row>& rows, const std::function<int64_t(size_t)>& to) {
  std::vector<KeyChange> out;
  for (size_t i = 0; i < rows.size(); i += 3) out.push_back({rows[i].id, rows[i].key, to(out.size())});
  return out;
}

const TreeCase kTreeCases[] = {
    {"MovesAcrossLeavesToBothEnds", {kKey, kKeyDown, kKeyX, kXKey}, 1500, 0,
     [](const std::vector<Row>& r) {
       auto out = Move(r, 0, 3, [](size_t i) { return 100000 + int64_t(i); });  // first leaf to the end
       auto more = Move(r, r.size() - 3, 3, [](size_t i) { return -5 - int64_t(i); });  // to the front
       auto mid = Move(r, 700, 3, [](size_t i) { return 3 + 10 * int64_t(i); });
       out.insert(out.end(), more.begin(), more.end());
       out.insert(out.end(), mid.begin(), mid.end());
       return out;
     },
     3, TreeCase::kAnyShape},
    // Every entry keeps its place, so every leaf's last entry changes and
    // every node key above it must follow.
    {"EveryLastEntryOfALeafChanges", {kKey, kKeyDown, kXKey}, 1500, 0,
     [](const std::vector<Row>& r) { return Move(r, 0, r.size(), [&](size_t i) { return r[i].key + 1; }); },
     250, TreeCase::kSameShape},
    {"FullLeafSplits", {kKey, kKeyX}, 1500, 0,
     [](const std::vector<Row>& r) { return Move(r, 0, 400, [](size_t i) { return 7000 + int64_t(i % 5); }); },
     50, TreeCase::kMoreLeaves},
    // Half-full leaves: the first ones lose every entry to the others and
    // leave the tree.
    {"EmptiedLeavesLeaveTheTree", {kHalfFull, kKeyDown}, 1500, 0,
     [](const std::vector<Row>& r) {
       // Onto keys spread over the other rows, so that no leaf fills up.
       return Move(r, 0, 600, [&](size_t i) { return r[600 + i * (r.size() - 600) / 600].key + 5; });
     },
     100, TreeCase::kFewerLeaves},
    // A root over two thin leaves loses one of them: the root's entry
    // child, then its tail child (all but a quarter of the rows move among
    // the keys of that quarter). Either way the one leaf left is reached
    // through an entry of the root, as through any node's only child.
    {"RootLosesItsEntryChild", {kThin}, 160, 320,
     [](const std::vector<Row>& r) {
       const size_t quarter = r.size() / 4, last = r.size() - quarter;
       return Move(r, 0, last, [&](size_t i) { return r[last + i % quarter].key + 5; });
     },
     40, TreeCase::kRootKeepsOneLeaf, false},
    {"RootLosesItsTailChild", {kThin}, 160, 320,
     [](const std::vector<Row>& r) {
       // Onto keys below the last of the quarter, which stays in place.
       const size_t quarter = r.size() / 4;
       return Move(r, quarter, r.size(), [&](size_t i) { return r[i % (quarter - 1)].key + 5; });
     },
     40, TreeCase::kRootKeepsOneLeaf, false},
    // Under the first, full node of a three-level tree; taken from all over,
    // so that no leaf empties.
    {"FullNodeSplits", {kWide}, 9000, 35000,
     [](const std::vector<Row>& r) { return Scattered(r, [](size_t i) { return 50 + int64_t(i % 3); }); },
     1000, TreeCase::kMoreNodes},
    {"FullRootNodeGrowsANewRoot", {kWide}, 6000, 25000,
     [](const std::vector<Row>& r) { return Scattered(r, [](size_t i) { return 1 + int64_t(i % 4); }); },
     1000, TreeCase::kDeeper},
};

struct Variant {
  mklayout::Format format;
  bool encoded;
};

class IndexTreeWrite : public ::testing::TestWithParam<std::tuple<Variant, TreeCase>> {};

mklayout::DatabaseSpec Layout(const Variant& v, const TreeCase& c, bool null_keys = true) {
  std::vector<mklayout::Button> buttons;
  const int rows = v.format == mklayout::Format::kJet4 && c.rows_jet4 ? c.rows_jet4 : c.rows;
  for (int i = 0; i < rows; ++i) {
    // Keys 10 apart with room between them; a few null keys; X1 repeats.
    std::optional<int32_t> key =
        null_keys && i % 97 == 5 ? std::nullopt : std::optional<int32_t>(10 * i + 10);
    buttons.push_back({"KP01Front^Desk" + std::to_string(i / 40), "B" + std::to_string(i) + ".BTN",
                       key, static_cast<int16_t>(i % 7), static_cast<int16_t>(i % 11),
                       static_cast<int16_t>(i % 13), 10});
  }
  auto spec = mklayout::LayoutSpec(buttons, {}, v.format);
  spec.encoded = v.encoded;
  for (auto& table : spec.tables) {
    if (table.name == "BUTTONTB") table.indexes = c.indexes;
  }
  return spec;
}

TEST_P(IndexTreeWrite, EveryIndexMatchesTheRowsAfterEveryCall) {
  const auto& [variant, c] = GetParam();
  write_test::TempDir tmp("tree");
  const fs::path file = tmp.path / "layout.kpx";
  mklayout::WriteFile(Layout(variant, c, c.null_keys), file);
  std::vector<size_t> before;
  {
    auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
    before = LevelSizes(*db, 0);
    const std::vector<KeyChange> all = c.plan(KeyedRows(*db));
    ASSERT_FALSE(all.empty());
    for (size_t at = 0; at < all.size(); at += c.batch) {
      const std::vector<KeyChange> batch(all.begin() + at,
                                         all.begin() + std::min(all.size(), at + c.batch));
      ApplyKeyChanges(*db, "BUTTONTB", "keydata", batch);
      ExpectEveryIndexMatchesTheRows(file, "after changes " + std::to_string(at));
      if (HasFatalFailure()) return;
    }
  }
  auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword});
  const std::vector<size_t> after = LevelSizes(*db, 0);
  const size_t leaves_before = before.back(), leaves_after = after.back();
  switch (c.expect) {
    case TreeCase::kAnyShape: break;
    case TreeCase::kSameShape: EXPECT_EQ(after, before); break;
    case TreeCase::kMoreLeaves: EXPECT_GT(leaves_after, leaves_before); break;
    case TreeCase::kFewerLeaves: EXPECT_LT(leaves_after, leaves_before); break;
    case TreeCase::kMoreNodes:
      ASSERT_GE(after.size(), 3u);
      EXPECT_GT(after[after.size() - 2], before[before.size() - 2]);
      break;
    case TreeCase::kDeeper: EXPECT_GT(after.size(), before.size()); break;
    case TreeCase::kRootKeepsOneLeaf: {
      EXPECT_EQ(before, (std::vector<size_t>{1, 2}));
      EXPECT_EQ(after, (std::vector<size_t>{1, 1}));
      // One child and no tail: the root reaches it through an entry.
      const uint32_t root = db->Table("BUTTONTB").real_indexes[0].root_page;
      EXPECT_EQ(db->pager().Read(root)->view().U32(db->format().idx_tail_page), 0u);
      break;
    }
  }
  // Pages the index no longer uses, and new ones, are in step with the maps.
  const TableDef& t = db->Table("BUTTONTB");
  for (const IndexCheck& check : CheckIndexes(*db, t)) EXPECT_TRUE(check.healthy()) << check.index;
}

const Variant kVariants[] = {{mklayout::Format::kJet3, false},
                             {mklayout::Format::kJet4, false},
                             {mklayout::Format::kJet4, true},
                             {mklayout::Format::kJet3, true}};

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexTreeWrite, ::testing::Combine(::testing::ValuesIn(kVariants), ::testing::ValuesIn(kTreeCases)),
    [](const auto& info) {
      const Variant& v = std::get<0>(info.param);
      return std::string(v.format == mklayout::Format::kJet3 ? "Jet3" : "Jet4") +
             (v.encoded ? "Encoded" : "") + "_" + std::get<1>(info.param).name;
    });

}  // namespace

namespace {

// Refusals: nothing may reach the file, byte for byte.
struct Refusal {
  const char* name;
  mklayout::IndexSpec index;
  // Damages the file first, if at all.
  std::function<void(Database&)> damage;
  // The changes to try, from the rows in key order.
  Plan plan;
  ErrorCode code;
  const char* says;  // part of the message
};

const Refusal kRefusals[] = {
    {"KeyTheUniqueIndexHolds", {"unique_key", {"keydata"}, {}, true, false}, nullptr,
     [](const std::vector<Row>& r) {
       // The first change alone would be fine.
       return std::vector<KeyChange>{{r[0].id, r[0].key, 5}, {r[10].id, r[10].key, r[20].key}};
     },
     ErrorCode::kDuplicateKey, "unique index 'unique_key' of table 'BUTTONTB'"},
    {"TwoRowsOntoOneUniqueKey", {"unique_key", {"keydata"}, {}, true, false}, nullptr,
     [](const std::vector<Row>& r) {
       return std::vector<KeyChange>{{r[3].id, r[3].key, 1}, {r[4].id, r[4].key, 1}};
     },
     ErrorCode::kDuplicateKey, "unique index"},
    {"IndexPageMissingFromItsUsageMap", kKey,
     [](Database& db) {
       const RealIndex& ri = db.Table("BUTTONTB").real_indexes[0];
       PageEdits edits(db.pager());
       ASSERT_TRUE(edits.SetMapBit(ri.usage_map, ri.root_page, false));
       edits.Commit();
     },
     [](const std::vector<Row>& r) { return std::vector<KeyChange>{{r[0].id, r[0].key, 3}}; },
     ErrorCode::kCorrupt, "does not match the table's rows"},
    {"RowChangedBehindTheIndex", kKey,
     [](Database& db) {
       // A stored value changes while its index entry stays.
       const TableDef& t = db.Table("BUTTONTB");
       const Column& key = *t.FindColumn("keydata");
       RowId first;
       db.Scan(t, [&](const RowView& row) {
         if (first.page == 0 && !row.IsNull(key)) first = row.id();
       });
       PageEdits edits(db.pager());
       Page& page = edits.Edit(first.data_page);
       const uint32_t slot = LoadU16(&page.bytes[db.format().data_row_table + 2 * first.data_row]) &
                             row_flag::kOffsetMask;
       // keydata is the first fixed column: right after the column count.
       page.bytes[slot + db.format().row_count_size + key.fixed_offset] ^= 0x01;
       edits.Commit();
     },
     [](const std::vector<Row>& r) { return std::vector<KeyChange>{{r[5].id, r[5].key, 3}}; },
     ErrorCode::kCorrupt, "does not match the table's rows"},
};

class IndexRefusal : public ::testing::TestWithParam<std::tuple<Variant, Refusal>> {};

TEST_P(IndexRefusal, LeavesTheFileAsItWas) {
  const auto& [variant, c] = GetParam();
  write_test::TempDir tmp("refusal");
  const fs::path file = tmp.path / "layout.kpx";
  TreeCase shape{c.name, {c.index}, 1500, 0, nullptr, 0, TreeCase::kAnyShape};
  mklayout::WriteFile(Layout(variant, shape, /*null_keys=*/!c.index.unique), file);
  if (c.damage) {
    auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
    c.damage(*db);
    if (HasFatalFailure()) return;
  }
  const auto before = ReadAll(file);
  try {
    auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
    ApplyKeyChanges(*db, "BUTTONTB", "keydata", c.plan(KeyedRows(*db)));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), c.code) << e.text();
    EXPECT_NE(e.text().find(c.says), std::string::npos) << e.text();
    EXPECT_NE(e.text().find(file.string()), std::string::npos) << e.text();
  }
  EXPECT_EQ(before, ReadAll(file));
  EXPECT_FALSE(fs::exists(file.string() + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexRefusal,
    ::testing::Combine(::testing::Values(kVariants[0], kVariants[2]), ::testing::ValuesIn(kRefusals)),
    [](const auto& info) {
      const Variant& v = std::get<0>(info.param);
      return std::string(v.format == mklayout::Format::kJet3 ? "Jet3" : "Jet4") +
             (v.encoded ? "Encoded" : "") + "_" + std::get<1>(info.param).name;
    });

}  // namespace
