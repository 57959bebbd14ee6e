// Edits that IndexTree makes where a leaf is stored (splices, splits,
// sibling pointers) against the same edits on a tree whose leaves are all
// decoded first, which takes the long way for every one: both files must
// come out byte for byte the same. Damaged leaves must be refused as Load
// refuses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/index/index_tree.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/page_edits.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

using write_test::ReadAll;

// The leaves of real index 0 in chain order: page number and entry count.
struct Leaf {
  uint32_t page;
  size_t entries;
};

std::vector<Leaf> Leaves(const Database& db) {
  const Pager& pager = db.pager();
  const FormatConstants& f = pager.format();
  uint32_t number = db.Table("BUTTONTB").real_indexes[0].root_page;
  for (int depth = 0; depth < 16; ++depth) {
    auto page = pager.Read(number);
    if (page->bytes[0] != page_type::kIndexNode) break;
    const IndexEntryEnds ends = ReadIndexEntryEnds(page->bytes, f);
    if (ends.ends.empty()) {
      number = page->view().U32(f.idx_tail_page);
    } else {
      const uint8_t* child = page->bytes.data() + ends.ends.front() - 4;  // stored whole
      number = uint32_t{child[0]} << 24 | uint32_t{child[1]} << 16 | uint32_t{child[2]} << 8 | child[3];
    }
  }
  std::vector<Leaf> out;
  while (number != 0 && out.size() < 100000) {
    auto page = pager.Read(number);
    out.push_back({number, ReadIndexEntryEnds(page->bytes, f).ends.size()});
    number = page->view().U32(f.idx_next_page);
  }
  return out;
}

// Every leaf entry of the index, in order.
std::vector<EntryBytes> Entries(const Database& db, const TableDef& t, const RealIndex& ri) {
  std::vector<EntryBytes> entries;
  PageEdits look(db.pager());
  IndexTree all(look, t.tdef_page, ri.root_page, ri.usage_map, "'keydata'");
  all.ForEachEntry([&](const EntryBytes& e) { entries.push_back(e); });
  return entries;
}

// An entry strictly between entries[j] and entries[j + 1], or failing
// that between the next two.
EntryBytes Between(const std::vector<EntryBytes>& entries, size_t j) {
  for (; j < entries.size(); ++j) {
    auto fits = [&](const EntryBytes& e) { return j + 1 == entries.size() || e < entries[j + 1]; };
    EntryBytes e = entries[j];
    if (e.back() < 0xFF) {
      e[e.size() - 1] = static_cast<uint8_t>(e.back() + 1);
      if (fits(e)) return e;
    }
    e = entries[j];
    e.push_back(0);
    if (fits(e)) return e;
  }
  ADD_FAILURE() << "no room after the last entry";
  return entries.back();
}

struct Edit {
  EntryBytes before;
  EntryBytes after;
};

// What a case does, from the entries in order and the leaves they lie in.
// Edits are applied one by one: `entries` follows them.
using Script = std::function<void(std::vector<EntryBytes>& entries, const std::vector<Leaf>& leaves,
                                  const std::function<void(size_t from, EntryBytes to)>& move)>;

// Index of entry `i` of leaf `l`, counted over the leaves as found.
size_t At(const std::vector<Leaf>& leaves, size_t l, size_t i) {
  size_t at = 0;
  for (size_t k = 0; k < l; ++k) at += leaves[k].entries;
  return at + i;
}

struct InPlaceCase {
  const char* name;
  size_t page_entries;  // 0: pages as full as the engine fills them
  Script script;
};

const InPlaceCase kCases[] = {
    // Out of the middle of one leaf into the middle of another, and within
    // one leaf: splices only.
    {"SplicesBetweenAndWithinLeaves", 0,
     [](auto& e, const auto& leaves, const auto& move) {
       move(At(leaves, 1, 5), Between(e, At(leaves, 3, 7)));
       move(At(leaves, 2, 9), Between(e, At(leaves, 2, 20)));
       move(At(leaves, 3, 2), Between(e, At(leaves, 1, 3)));
     }},
    // Entries that become a leaf's first or last one, and ones taken from
    // there: the parent key or the shared prefix may change.
    {"EdgesOfLeaves", 0,
     [](auto& e, const auto& leaves, const auto& move) {
       move(At(leaves, 1, leaves[1].entries - 1), Between(e, At(leaves, 3, 4)));
       move(At(leaves, 2, 0), Between(e, At(leaves, 0, leaves[0].entries - 1)));
       move(At(leaves, 3, 3), Between(e, At(leaves, 2, leaves[2].entries - 2)));
       move(At(leaves, 4, 6), Between(e, At(leaves, 4, leaves[4].entries - 1) - 1));
     }},
    // Full leaves split in place, then both halves are edited again in the
    // same write: at their ends, which recomputes the prefix Split left
    // them, and in their middles.
    {"SplitsThenEditsBothHalves", 0,
     [](auto& e, const auto& leaves, const auto& move) {
       const size_t mid = At(leaves, 2, leaves[2].entries / 2);
       for (size_t k = 0; k < 4; ++k) move(At(leaves, 5, 10 + k), Between(e, mid + k));
       move(mid - 2, Between(e, At(leaves, 7, 1)));
       move(At(leaves, 2, 0), Between(e, mid + 6));
       move(mid + 9, Between(e, At(leaves, 2, 1)));
       move(mid + 30, Between(e, mid + 31));
       move(At(leaves, 2, leaves[2].entries + 3), Between(e, mid - 8));
     }},
    // A leaf emptied into another (which splits), then a full leaf split in
    // place onto the page given back, and an edit in that new half.
    {"SplitOntoAPageGivenBack", 0,
     [](auto& e, const auto& leaves, const auto& move) {
       for (size_t k = 0; k < leaves[3].entries; ++k) {
         move(At(leaves, 3, 0), Between(e, At(leaves, 6, 2 + k % 50)));
       }
       const size_t mid = At(leaves, 9, leaves[9].entries / 2);
       move(At(leaves, 0, 3), Between(e, mid));
       move(At(leaves, 0, 5), Between(e, mid + leaves[9].entries / 4));
       move(At(leaves, 0, 7), Between(e, mid + leaves[9].entries / 4 + 3));
     }},
    // Small pages: a leaf spliced and then emptied leaves the tree, and the
    // page is given back as it was found.
    {"SplicedLeafEmptied", 6,
     [](auto& e, const auto& leaves, const auto& move) {
       const size_t last = e.size() - 1;
       move(At(leaves, 3, 2), Between(e, last - 20));
       for (size_t k = 0; k < leaves[3].entries - 1; ++k) move(At(leaves, 3, 0), Between(e, last - 10));
       move(At(leaves, 5, 2), Between(e, At(leaves, 9, 2)));
     }},
};

struct Variant {
  mklayout::Format format;
  bool encoded;
};

mklayout::DatabaseSpec Layout(const Variant& v, size_t page_entries) {
  std::vector<mklayout::Button> buttons;
  // About a dozen full leaves in either format.
  const int rows = v.format == mklayout::Format::kJet3 ? 3000 : 7000;
  for (int i = 0; i < rows; ++i) {
    // Runs of equal keys, so that a leaf's entries share long prefixes.
    std::string page = "KP01Front^Desk";
    page += std::to_string(i / 40);
    std::string name = "B";
    name += std::to_string(i);
    name += ".BTN";
    buttons.push_back({page, name, std::optional<int32_t>(100 * (i / 7)), static_cast<int16_t>(i % 7),
                       static_cast<int16_t>(i % 11), static_cast<int16_t>(i % 13), 10});
  }
  auto spec = mklayout::LayoutSpec(buttons, {}, v.format);
  spec.encoded = v.encoded;
  mklayout::IndexSpec index{"keydata", {"keydata"}, {}, false, false};
  index.page_entries = page_entries;
  for (auto& table : spec.tables) {
    if (table.name == "BUTTONTB") table.indexes = {index};
  }
  return spec;
}

// Runs the case's edits on `file` and commits them; `decoded` first decodes
// every leaf, so that no edit is made in place.
void Apply(const fs::path& file, const InPlaceCase& c, bool decoded, uint32_t& root) {
  auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
  const TableDef& t = db->Table("BUTTONTB");
  const RealIndex& ri = t.real_indexes[0];
  const std::vector<Leaf> leaves = Leaves(*db);
  std::vector<EntryBytes> entries = Entries(*db, t, ri);
  PageEdits edits(db->pager());
  IndexTree tree(edits, t.tdef_page, ri.root_page, ri.usage_map, "'keydata'");
  if (decoded) tree.ForEachEntry([](const EntryBytes&) {});
  c.script(entries, leaves, [&](size_t from, EntryBytes to) {
    ASSERT_LT(from, entries.size());
    const EntryBytes before = entries[from];
    tree.Replace(before, to);
    entries.erase(entries.begin() + static_cast<long>(from));
    entries.insert(std::lower_bound(entries.begin(), entries.end(), to), to);
  });
  // In-place edits reach the pages before Store (decoded leaves change
  // there only when a page given back is taken again).
  if (!decoded) {
    size_t changed = 0;
    for (const Leaf& l : leaves) changed += edits.Get(l.page).bytes != db->pager().Read(l.page)->bytes;
    EXPECT_GT(changed, 0u);
  }
  tree.Store();
  root = tree.root();
  edits.Commit();
}

class IndexInPlace : public ::testing::TestWithParam<std::tuple<Variant, InPlaceCase>> {};

TEST_P(IndexInPlace, WritesWhatDecodedEditsWrite) {
  const auto& [variant, c] = GetParam();
  write_test::TempDir tmp("in-place");
  const fs::path in_place = tmp.path / "in_place.kpx";
  const fs::path decoded = tmp.path / "decoded.kpx";
  mklayout::WriteFile(Layout(variant, c.page_entries), in_place);
  fs::copy_file(in_place, decoded);
  const auto before = ReadAll(in_place);
  uint32_t root_in_place = 0, root_decoded = 0;
  Apply(in_place, c, false, root_in_place);
  if (HasFatalFailure()) return;
  Apply(decoded, c, true, root_decoded);
  if (HasFatalFailure()) return;
  EXPECT_EQ(root_in_place, root_decoded);
  const auto a = ReadAll(in_place), b = ReadAll(decoded);
  ASSERT_NE(a, before);
  ASSERT_EQ(a.size(), b.size());
  const size_t page = variant.format == mklayout::Format::kJet3 ? 2048 : 4096;
  for (size_t at = 0; at < a.size(); at += page) {
    EXPECT_TRUE(std::equal(a.begin() + at, a.begin() + at + page, b.begin() + at))
        << "page " << at / page << " differs";
  }
}

const Variant kVariants[] = {{mklayout::Format::kJet3, false}, {mklayout::Format::kJet4, true}};

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexInPlace, ::testing::Combine(::testing::ValuesIn(kVariants), ::testing::ValuesIn(kCases)),
    [](const auto& info) {
      const Variant& v = std::get<0>(info.param);
      return std::string(v.format == mklayout::Format::kJet3 ? "Jet3" : "Jet4Encoded") + "_" +
             std::get<1>(info.param).name;
    });

// A leaf damaged where an in-place edit would read it: refused as Load
// refuses it, and nothing is written.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>& leaf, const FormatConstants& f)> damage;
  const char* says;
};

const Damage kDamages[] = {
    {"EntriesOutOfOrder",
     [](std::vector<uint8_t>& b, const FormatConstants& f) {
       // Entries 20 and 21 trade their own bytes (of one size: whole-number keys).
       const IndexEntryEnds ends = ReadIndexEntryEnds(b, f);
       const uint32_t a = ends.ends[19], m = ends.ends[20], e = ends.ends[21];
       ASSERT_EQ(m - a, e - m);
       std::swap_ranges(b.begin() + a, b.begin() + m, b.begin() + m);
     },
     "out of order"},
    {"BitmapPastThePage",
     [](std::vector<uint8_t>& b, const FormatConstants& f) {
       b[f.idx_entries_start - 1] |= 0x80;
     },
     "damaged entry bitmap"},
    {"PrefixLongerThanTheFirstEntry",
     [](std::vector<uint8_t>& b, const FormatConstants& f) { b[f.idx_prefix_len] = 200; },
     "shares more bytes"},
    {"EntryTooShort",
     [](std::vector<uint8_t>& b, const FormatConstants& f) {
       // Entry 10 ends one byte after entry 9 (the prefix is shorter than
       // four bytes: keys vary in their last two).
       const IndexEntryEnds ends = ReadIndexEntryEnds(b, f);
       ASSERT_LT(IndexPrefixLength(ByteView(b, nullptr), f), 4u);
       const uint32_t at = ends.ends[10] - f.idx_entries_start;
       const uint32_t to = ends.ends[9] + 1 - f.idx_entries_start;
       b[f.idx_bitmap + at / 8] &= static_cast<uint8_t>(~(1u << (at % 8)));
       b[f.idx_bitmap + to / 8] |= static_cast<uint8_t>(1u << (to % 8));
     },
     "too short"},
};

class IndexInPlaceDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(IndexInPlaceDamage, IsRefusedAsLoadRefusesIt) {
  const Damage& d = GetParam();
  write_test::TempDir tmp("in-place-damage");
  const fs::path file = tmp.path / "layout.kpx";
  mklayout::WriteFile(Layout({mklayout::Format::kJet3, false}, 0), file);
  auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
  const TableDef& t = db->Table("BUTTONTB");
  const RealIndex& ri = t.real_indexes[0];
  const std::vector<Leaf> leaves = Leaves(*db);
  std::vector<EntryBytes> entries = Entries(*db, t, ri);
  {
    PageEdits damage(db->pager());
    d.damage(damage.Edit(leaves[2].page).bytes, db->format());
    damage.Commit();
  }
  const auto before = ReadAll(file);
  // Out of the damaged leaf's middle, and into it.
  const std::vector<Edit> edits = {
      {entries[At(leaves, 2, 30)], Between(entries, At(leaves, 4, 5))},
      {entries[At(leaves, 4, 8)], Between(entries, At(leaves, 2, 40))},
  };
  for (const Edit& e : edits) {
    PageEdits pages(db->pager());
    IndexTree tree(pages, t.tdef_page, ri.root_page, ri.usage_map, "'keydata'");
    try {
      tree.Replace(e.before, e.after);
      tree.Store();
      pages.Commit();
      ADD_FAILURE() << "no error";
    } catch (const Error& err) {
      EXPECT_EQ(err.code(), ErrorCode::kCorrupt) << err.text();
      EXPECT_NE(err.text().find(d.says), std::string::npos) << err.text();
    }
  }
  EXPECT_EQ(before, ReadAll(file));
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexInPlaceDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
