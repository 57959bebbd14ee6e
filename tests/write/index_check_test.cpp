// The index checker finds every index of the real samples and of generated
// files consistent, and reports each kind of damage done to a copy.
#include "layoutfile/index_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/index/index_walk.h"
#include "layoutfile/key_writer.h"
#include "layoutfile/map_check.h"
#include "layoutfile/queries/layout_queries.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/usage_map.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

std::string PasswordOf(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name == "nwind-pw.mdb") return "Geheim97";
  if (name.find("with-password") != std::string::npos) return "password";
  return "";
}

std::string Describe(const std::vector<IndexCheck>& checks) {
  std::string out;
  for (const IndexCheck& c : checks) {
    for (const IndexProblem& p : c.problems) out += c.table + " / " + c.index + ": " + p.what + "\n";
  }
  return out;
}

std::vector<IndexCheck> CheckAll(const Database& db) {
  std::vector<std::string> tables = db.TableNames();
  tables.emplace_back(catalog::kTable);
  std::vector<IndexCheck> out;
  for (const std::string& t : tables) {
    for (IndexCheck& c : CheckIndexes(db, db.Table(t))) out.push_back(std::move(c));
  }
  return out;
}

// Every index of every real sample matches its rows and its maps, and the
// maps claim no page twice; every key is compared with the rows (text,
// numbers, dates, currency, floating point, Yes/No, Replication ID).
TEST(IndexCheck, EveryIndexOfTheRealSamplesIsConsistent) {
  const fs::path samples(KPX_SAMPLES_DIR);
  size_t indexes = 0, compared = 0, multi_level = 0;
  for (const fs::path& dir : {samples, samples.parent_path() / "jet-index-samples",
                              samples.parent_path() / "jet4-index-samples"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".mdb") continue;
      SCOPED_TRACE(entry.path().filename().string());
      auto db = Database::Open(entry.path().string(), OpenOptions{PasswordOf(entry.path())});
      std::vector<IndexCheck> checks = CheckAll(*db);
      const std::vector<IndexProblem> maps = CheckUsageMaps(*db, checks);
      EXPECT_EQ(Describe(checks), "");
      for (const IndexProblem& p : maps) ADD_FAILURE() << p.table << ": " << p.what;
      for (const IndexCheck& c : checks) {
        ++indexes;
        compared += c.keys_compared;
        multi_level += c.depth > 1;
        EXPECT_GT(c.page_count, 0u);
        EXPECT_TRUE(c.keys_compared) << c.table << " / " << c.index << ": " << c.keys_unchecked;
      }
    }
  }
  // The samples must really exercise the walk: entry by entry and through nodes.
  EXPECT_GT(indexes, 100u);
  EXPECT_EQ(compared, indexes);
  EXPECT_GT(multi_level, 10u);
}

// BUTTONTB with many buttons, so that indexes on keydata span several leaves
// under a node.
mklayout::DatabaseSpec IndexedLayout(mklayout::Format format, int buttons) {
  std::vector<mklayout::Button> rows;
  for (int i = 0; i < buttons; ++i) {
    rows.push_back({"KP01Front^Desk" + std::to_string(i / 20), "B" + std::to_string(i) + ".BTN",
                    (i * 37) % 101 - 10, 0, 0, 10, 10});
  }
  rows[3].key = std::nullopt;
  mklayout::DatabaseSpec spec = mklayout::LayoutSpec(rows, {}, format);
  spec.tables[0].indexes = {
      {"keydata", {"keydata"}, {}, false, false},
      {"keydata_desc", {"keydata"}, {false}, false, false},
      {"key_x", {"keydata", "X1"}, {}, false, false},
  };
  return spec;
}

class DamagedIndex : public ::testing::TestWithParam<mklayout::Format> {
 protected:
  void SetUp() override {
    file_ = dir_.path / "layout.kpx";
    mklayout::WriteFile(IndexedLayout(GetParam(), 1500), file_);
  }

  std::unique_ptr<Database> OpenWritable() {
    return Database::Open(file_.string(), OpenOptions{mklayout::kLayoutPassword, false});
  }

  // Problems of the first real index (keydata ascending) after the damage:
  // the same whether the check reads the rows itself or starts from the
  // keys the layout queries' scan read.
  std::vector<IndexProblem> ProblemsOfKeyIndex() {
    auto db = Database::Open(file_.string(), OpenOptions{mklayout::kLayoutPassword});
    const IndexCheck alone = CheckIndex(*db, db->Table("BUTTONTB"), 0);
    LayoutQueries queries(*db);
    const KnownColumn known = queries.KnownKeys();
    const IndexCheck with_scan = CheckIndex(*db, db->Table("BUTTONTB"), 0, &known);
    EXPECT_EQ(Describe({with_scan}), Describe({alone}));
    if (alone.healthy()) {
      EXPECT_TRUE(with_scan.rows_from_scan);
    }
    return alone.problems;
  }

  static bool Mentions(const std::vector<IndexProblem>& problems, const std::string& text) {
    for (const IndexProblem& p : problems) {
      if (p.what.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // A leaf's (or node's) entries, whole.
  struct Entries {
    std::vector<std::vector<uint8_t>> list;
    uint32_t prefix = 0;  // as found on the page
  };
  static Entries Read(const FormatConstants& f, const Page& page) {
    Entries out;
    const uint32_t prefix = IndexPrefixLength(page.view(), f);
    out.prefix = prefix;
    uint32_t start = f.idx_entries_start;
    for (uint32_t b = 0; f.idx_bitmap + b / 8 < f.idx_entries_start; ++b) {
      if (!((page.bytes[f.idx_bitmap + b / 8] >> (b % 8)) & 1)) continue;
      const uint32_t end = f.idx_entries_start + b;
      std::vector<uint8_t> e;
      if (!out.list.empty()) e.assign(out.list[0].begin(), out.list[0].begin() + prefix);
      e.insert(e.end(), page.bytes.begin() + start, page.bytes.begin() + end);
      out.list.push_back(e);
      start = end;
    }
    return out;
  }
  // Writes the entries back with the page's shared prefix where they all
  // still share it (else none: a full leaf would not fit without it), with
  // bitmap and free space.
  static void Write(const FormatConstants& f, Page& page, const Entries& entries) {
    uint32_t prefix = entries.prefix;
    for (const auto& e : entries.list) {
      if (e.size() <= prefix ||
          !std::equal(e.begin(), e.begin() + prefix, entries.list[0].begin())) {
        prefix = 0;
      }
    }
    std::fill(page.bytes.begin() + f.idx_bitmap, page.bytes.end(), 0);
    if (f.idx_prefix_len_size == 1) {
      page.bytes[f.idx_prefix_len] = static_cast<uint8_t>(prefix);
    } else {
      page.bytes[f.idx_prefix_len] = static_cast<uint8_t>(prefix);
      page.bytes[f.idx_prefix_len + 1] = static_cast<uint8_t>(prefix >> 8);
    }
    uint32_t at = f.idx_entries_start;
    for (size_t i = 0; i < entries.list.size(); ++i) {
      const auto& e = entries.list[i];
      const size_t skip = i == 0 ? 0 : prefix;
      ASSERT_LE(at + e.size() - skip, f.page_size) << "the edited entries do not fit the page";
      std::copy(e.begin() + static_cast<long>(skip), e.end(), page.bytes.begin() + at);
      at += static_cast<uint32_t>(e.size() - skip);
      const uint32_t b = at - f.idx_entries_start;
      page.bytes[f.idx_bitmap + b / 8] |= static_cast<uint8_t>(1u << (b % 8));
    }
    const uint32_t free_space = f.page_size - at;
    page.bytes[2] = static_cast<uint8_t>(free_space);
    page.bytes[3] = static_cast<uint8_t>(free_space >> 8);
  }

  // Changes one page of the index's tree through `edit` and commits it.
  template <typename Edit>
  void EditPage(uint8_t type, Edit edit) {
    auto db = OpenWritable();
    const TableDef& t = db->Table("BUTTONTB");
    const RealIndex& ri = t.real_indexes[0];
    Pager& pager = db->pager();
    uint32_t number = ri.root_page;
    auto page = std::make_shared<Page>(*pager.Read(number));
    ASSERT_EQ(page->bytes[0], page_type::kIndexNode) << "the fixture needs a two-level tree";
    if (type == page_type::kIndexLeaf) {
      // The root's second child: a leaf with neighbours on both sides.
      const Entries root = Read(pager.format(), *page);
      ASSERT_GE(root.list.size(), 2u);
      const auto& e = root.list[1];
      number = static_cast<uint32_t>(e[e.size() - 4]) << 24 | e[e.size() - 3] << 16 |
               e[e.size() - 2] << 8 | e[e.size() - 1];
      page = std::make_shared<Page>(*pager.Read(number));
    }
    Entries entries = Read(pager.format(), *page);
    edit(entries.list);
    Write(pager.format(), *page, entries);
    pager.Commit({page.get()});
  }

  write_test::TempDir dir_{"index-check"};
  fs::path file_;
};

TEST_P(DamagedIndex, GeneratedFileIsConsistent) {
  auto db = Database::Open(file_.string(), OpenOptions{mklayout::kLayoutPassword});
  const std::vector<IndexCheck> checks = CheckIndexes(*db, db->Table("BUTTONTB"));
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(Describe(checks), "");
  for (const IndexCheck& c : checks) {
    EXPECT_TRUE(c.keys_compared) << c.index;
    EXPECT_EQ(c.entries, 1500u) << c.index;
    EXPECT_GE(c.depth, 2u) << c.index;
  }
}

// An index on keydata alone is vouched for from the keys the scan read; one
// with another column is compared with the rows read again. Keys that no
// longer match the file (here changed behind the queries) make the check
// read the rows, which still match the index.
TEST_P(DamagedIndex, KeysOfTheScanVouchForAnIndexOnKeydataAlone) {
  auto db = OpenWritable();
  const TableDef& t = db->Table("BUTTONTB");
  LayoutQueries queries(*db);
  const KnownColumn known = queries.KnownKeys();
  for (size_t k = 0; k < 3; ++k) {
    const IndexCheck c = CheckIndex(*db, t, k, &known);
    EXPECT_TRUE(c.healthy()) << Describe({c});
    EXPECT_EQ(c.rows_from_scan, k < 2) << c.index;  // keydata, keydata descending; not key_x
    EXPECT_EQ(c.entries, 1500u);
  }
  const Recordset invalid = queries.InvalidButtons(queries.PageList().Field(0).AsText());
  ASSERT_FALSE(invalid.Records().empty());
  const RowId row = invalid.Records().front().id;
  const int64_t key =
      *invalid.Records().front().values[t.FindColumn("keydata") - t.columns.data()].AsInteger();
  ApplyKeyChanges(*db, "BUTTONTB", "keydata", {{row, key, key + 1000}});
  const IndexCheck stale = CheckIndex(*db, t, 0, &known);
  EXPECT_TRUE(stale.healthy()) << Describe({stale});
  EXPECT_FALSE(stale.rows_from_scan);
  queries.NoteKeyWritten(row, key + 1000);
  EXPECT_TRUE(CheckIndex(*db, t, 0, &known).rows_from_scan);
}

TEST_P(DamagedIndex, RewritingAPageUnchangedKeepsItConsistent) {
  // The helpers themselves must not damage anything.
  EditPage(page_type::kIndexLeaf, [](auto&) {});
  EXPECT_TRUE(ProblemsOfKeyIndex().empty());
}

TEST_P(DamagedIndex, MissingEntryIsReported) {
  EditPage(page_type::kIndexLeaf, [](auto& list) { list.erase(list.begin() + 3); });
  EXPECT_TRUE(Mentions(ProblemsOfKeyIndex(), "has no entry"));
}

TEST_P(DamagedIndex, SwappedEntriesAreReported) {
  EditPage(page_type::kIndexLeaf, [](auto& list) { std::swap(list[4], list[5]); });
  const auto problems = ProblemsOfKeyIndex();
  EXPECT_TRUE(Mentions(problems, "out of order"));
}

TEST_P(DamagedIndex, ChangedNodeKeyIsReported) {
  EditPage(page_type::kIndexNode, [](auto& list) { list[0][1] ^= 0x01; });
  EXPECT_TRUE(Mentions(ProblemsOfKeyIndex(), "is not the last entry of its child"));
}

TEST_P(DamagedIndex, EntryForAnotherRowIsReported) {
  // The entry keeps its place but names a slot that holds no such row.
  EditPage(page_type::kIndexLeaf, [](auto& list) { list[2][list[2].size() - 1] ^= 0x40; });
  const auto problems = ProblemsOfKeyIndex();
  EXPECT_TRUE(Mentions(problems, "matches no row")) << problems.size();
  EXPECT_TRUE(Mentions(problems, "has no entry"));
}

// A healthy index is vouched for by finding each row's entry through its
// pointer as the rows are scanned; these are the faults that pass must not
// vouch for: a pointer that finds an entry with other key bytes, and two
// entries with one pointer.
TEST_P(DamagedIndex, RowWhoseKeyChangedIsReportedWithTheEntryThatNoLongerMatches) {
  {
    auto db = OpenWritable();
    const TableDef& t = db->Table("BUTTONTB");
    Pager& pager = db->pager();
    auto page = std::make_shared<Page>(*pager.Read(ReadUsageMap(pager, t.usage_map).front()));
    const CrackedRow row = CrackRow(pager, t, *page, ReadRowSlot(pager, *page, 0));
    const Column* key = t.FindColumn("keydata");
    const ColumnSlice slice = row.Slice(*key, static_cast<size_t>(key - t.columns.data()));
    ASSERT_TRUE(slice.present);
    page->bytes[slice.offset] ^= 0x01;  // the key, one off; the index is left alone
    pager.Commit({page.get()});
  }
  const auto problems = ProblemsOfKeyIndex();
  std::string all;
  for (const IndexProblem& p : problems) all += p.what + "\n";
  ASSERT_EQ(problems.size(), 2u) << all;
  EXPECT_TRUE(problems[0].what.ends_with("row 0 that matches no row's key there")) << problems[0].what;
  EXPECT_TRUE(problems[1].what.starts_with("the row at ")) << problems[1].what;
  EXPECT_TRUE(problems[1].what.find(" row 0 has no entry (") != std::string::npos) << problems[1].what;
}

TEST_P(DamagedIndex, EntryCopiedOverItsNeighbourIsReportedTwiceAndTheNeighbourMissing) {
  EditPage(page_type::kIndexLeaf, [](auto& list) { list[4] = list[3]; });
  const auto problems = ProblemsOfKeyIndex();
  EXPECT_TRUE(Mentions(problems, "entries 4 and 5 are out of order"));
  EXPECT_TRUE(Mentions(problems, "twice"));
  EXPECT_TRUE(Mentions(problems, "has no entry"));
  EXPECT_FALSE(Mentions(problems, "matches no row"));
}

TEST_P(DamagedIndex, PageMissingFromTheUsageMapIsReported) {
  uint32_t dropped = 0;
  {
    auto db = OpenWritable();
    const TableDef& t = db->Table("BUTTONTB");
    const RealIndex& ri = t.real_indexes[0];
    Pager& pager = db->pager();
    dropped = ri.root_page;
    auto holder = std::make_shared<Page>(*pager.Read(PageOf(ri.usage_map)));
    const RowSlot slot = ReadRowSlot(pager, *holder, RowOf(ri.usage_map));
    ASSERT_EQ(holder->bytes[slot.start], usage_map::kInline);
    const uint32_t start = holder->view().U32(slot.start + 1);
    const uint32_t bit = dropped - start;
    uint8_t& byte = holder->bytes[slot.start + usage_map::kInlineHeader + bit / 8];
    ASSERT_TRUE(byte & (1u << (bit % 8)));
    byte &= static_cast<uint8_t>(~(1u << (bit % 8)));
    pager.Commit({holder.get()});
  }
  const auto problems = ProblemsOfKeyIndex();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].page, dropped);
  EXPECT_TRUE(Mentions(problems, "not listed in the index's usage map"));
}

TEST_P(DamagedIndex, PageOfAnotherTypeIsReported) {
  EditPage(page_type::kIndexLeaf, [](auto&) {});
  {
    auto db = OpenWritable();
    Pager& pager = db->pager();
    const RealIndex& ri = db->Table("BUTTONTB").real_indexes[0];
    auto root = std::make_shared<Page>(*pager.Read(ri.root_page));
    root->bytes[0] = page_type::kData;
    pager.Commit({root.get()});
  }
  EXPECT_TRUE(Mentions(ProblemsOfKeyIndex(), "has page type 1"));
}

// A unique index whose tree matches its rows can still hold one key twice
// (here the index is built plain and then marked unique); rows whose key is
// null may share it.
TEST(IndexCheck, UniqueIndexHoldingAKeyTwiceIsReportedButNotItsNulls) {
  for (const mklayout::Format format : {mklayout::Format::kJet3, mklayout::Format::kJet4}) {
    SCOPED_TRACE(format == mklayout::Format::kJet3 ? "Jet3" : "Jet4");
    std::vector<mklayout::Button> rows;
    for (int i = 0; i < 400; ++i) rows.push_back({"KP01Front^Desk1", "B" + std::to_string(i), i});
    rows[10].key = 250;  // also the key of row 250
    rows[20].key = std::nullopt;
    rows[30].key = std::nullopt;
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(rows, {}, format);
    spec.tables[0].indexes = {{"keydata", {"keydata"}, {}, false, false}};
    write_test::TempDir dir("index-check-unique");
    const fs::path file = dir.path / "layout.kpx";
    mklayout::WriteFile(spec, file);
    {
      auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
      const TableDef& t = db->Table("BUTTONTB");
      Pager& pager = db->pager();
      const uint32_t at = t.real_indexes[0].definition_offset + pager.format().real_idx_flags;
      ASSERT_LT(at, pager.format().page_size) << "the fixture's definition fits one page";
      auto page = std::make_shared<Page>(*pager.Read(t.tdef_page));
      page->bytes[at] |= index_flag::kUnique;
      pager.Commit({page.get()});
    }
    auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword});
    ASSERT_TRUE(db->Table("BUTTONTB").real_indexes[0].unique());
    const IndexCheck check = CheckIndex(*db, db->Table("BUTTONTB"), 0);
    ASSERT_EQ(check.problems.size(), 1u) << Describe({check});
    EXPECT_TRUE(check.problems[0].what.starts_with("the unique index holds one key for both "))
        << check.problems[0].what;
    EXPECT_EQ(check.entries, 400u);
    // The tree matches the keys the scan read; the key held twice is found all the same.
    LayoutQueries queries(*db);
    const KnownColumn known = queries.KnownKeys();
    const IndexCheck with_scan = CheckIndex(*db, db->Table("BUTTONTB"), 0, &known);
    EXPECT_TRUE(with_scan.rows_from_scan);
    EXPECT_EQ(Describe({with_scan}), Describe({check}));
  }
}

TEST(IndexCheck, IndexWithoutEntriesOverRowsReportsEveryRowMissing) {
  std::vector<mklayout::Button> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({"KP01Front^Desk1", "B" + std::to_string(i), 7 + i});
  mklayout::DatabaseSpec spec = mklayout::LayoutSpec(rows, {});
  spec.tables[0].indexes = {{"keydata", {"keydata"}, {}, false, false}};
  write_test::TempDir dir("index-check-empty");
  const fs::path file = dir.path / "layout.kpx";
  mklayout::WriteFile(spec, file);
  {
    // The root, a leaf, loses its entries.
    auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
    Pager& pager = db->pager();
    const FormatConstants& f = pager.format();
    auto page = std::make_shared<Page>(*pager.Read(db->Table("BUTTONTB").real_indexes[0].root_page));
    ASSERT_EQ(page->bytes[0], page_type::kIndexLeaf);
    std::fill(page->bytes.begin() + f.idx_prefix_len, page->bytes.end(), 0);
    const uint32_t free_space = f.page_size - f.idx_entries_start;
    page->bytes[2] = static_cast<uint8_t>(free_space);
    page->bytes[3] = static_cast<uint8_t>(free_space >> 8);
    pager.Commit({page.get()});
  }
  auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword});
  const IndexCheck check = CheckIndex(*db, db->Table("BUTTONTB"), 0);
  EXPECT_EQ(check.entries, 0u);
  size_t missing = 0;
  for (const IndexProblem& p : check.problems) missing += p.what.find("has no entry") != std::string::npos;
  EXPECT_EQ(missing, 5u) << Describe({check});
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedIndex,
                         ::testing::Values(mklayout::Format::kJet3, mklayout::Format::kJet4),
                         [](const auto& info) {
                           return info.param == mklayout::Format::kJet3 ? "Jet3" : "Jet4";
                         });

}  // namespace
