// Usage maps that grow as a write needs: the edge where a map's row has no
// entry left, and the free-page map following a file that grows past it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "layoutfile/database.h"
#include "layoutfile/key_writer.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/usage_map.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

struct FreeMap {
  uint32_t start = 0;
  uint64_t end = 0;
  std::set<uint32_t> free;
};

FreeMap ReadFreeMap(const Pager& pager) {
  const std::vector<uint8_t> row =
      ReadPointedRow(pager, MakePgRow(usage_map::kGlobalMapPage, 0), "free map");
  FreeMap m;
  m.start = LoadU32(row.data() + 1);
  const auto bits = InlineMapBits(row, 0, static_cast<uint32_t>(row.size()));
  m.end = m.start + bits.size() * 8;
  ForEachMapBit(bits, m.start, [&](uint64_t p) { m.free.insert(static_cast<uint32_t>(p)); });
  return m;
}

bool HoldsSomething(const Pager& pager, uint32_t page) {
  const uint8_t type = pager.Read(page)->bytes[0];
  return type >= page_type::kData && type <= page_type::kUsageBitmap;
}

// A reference map has (row length - 1) / 4 entries of one bitmap page each:
// the last page it can list is the last of the last entry's range. Past it
// the map cannot grow, and asking changes nothing.
TEST(UsageMapEdits, MapListsUpToItsLastEntryAndNoFurther) {
  write_test::TempDir tmp("map-edge");
  for (const auto format : {mklayout::Format::kJet3, mklayout::Format::kJet4}) {
    std::vector<mklayout::Button> buttons;
    for (int i = 0; i < 20; ++i) buttons.push_back({"KP01Desk1", "B", 7 + i, 0, 0, 1, 1});
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {}, format);
    spec.tables[0].indexes.push_back({"keydata", {"keydata"}, {}, false, false});
    const fs::path file = tmp.path / "edge.kpx";
    mklayout::WriteFile(spec, file);
    auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
    const RealIndex& ri = db->Table("BUTTONTB").real_indexes[0];
    const std::vector<uint8_t> row = ReadPointedRow(db->pager(), ri.usage_map, "usage map");
    const uint64_t last = (row.size() - 1) / 4 * PagesPerBitmapPage(db->format()) - 1;
    PageEdits edits(db->pager());
    EXPECT_TRUE(edits.MapCanList(ri.usage_map, static_cast<uint32_t>(last)));
    EXPECT_FALSE(edits.MapCanList(ri.usage_map, static_cast<uint32_t>(last + 1)));
    EXPECT_FALSE(edits.SetMapBit(ri.usage_map, static_cast<uint32_t>(last + 1), true));
    EXPECT_EQ(ReadPointedRow(db->pager(), ri.usage_map, "usage map"), row);
    // Listing the last page converts the map in its row (not written: the
    // file does not reach that page).
    ASSERT_TRUE(edits.SetMapBit(ri.usage_map, static_cast<uint32_t>(last), true));
    const Page& holder = edits.Get(PageOf(ri.usage_map));
    const RowSlot slot = ReadRowSlot(db->pager(), holder, RowOf(ri.usage_map));
    EXPECT_EQ(slot.end - slot.start, row.size());
    EXPECT_EQ(holder.bytes[slot.start], usage_map::kReference);
  }
}

// nwind grows past the end of its free-page map's range when its Order
// Details are re-keyed: the range moves to the lowest free page, so no free
// page is lost, and no page that holds anything is free.
TEST(UsageMapEdits, FreePageMapMovesAlongAsTheFileGrowsPastIt) {
  write_test::TempDir tmp("free-map");
  const fs::path file = tmp.path / "nwind.mdb";
  fs::copy_file(fs::path(KPX_SAMPLES_DIR) / "nwind.mdb", file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  FreeMap before;
  {
    auto db = Database::Open(file.string(), OpenOptions{"", false});
    before = ReadFreeMap(db->pager());
    const TableDef& t = db->Table("Order Details");
    const Column& c = *t.FindColumn("OrderID");
    std::vector<KeyChange> changes;
    db->Scan(t, [&](const RowView& row) {
      if (auto v = row.Get(c).AsInteger()) changes.push_back({row.id(), *v, -*v - 1});
    });
    ApplyKeyChanges(*db, "Order Details", "OrderID", changes);
  }
  auto db = Database::Open(file.string(), OpenOptions{});
  const uint32_t count = db->pager().page_count();
  ASSERT_GT(count, before.end) << "the re-key must grow the file past the map";
  const FreeMap after = ReadFreeMap(db->pager());
  EXPECT_EQ(after.start, *before.free.begin());
  EXPECT_EQ(after.end - after.start, before.end - before.start) << "the row keeps its length";
  EXPECT_GT(after.end, count);
  // (nwind keeps stale pages of Umsätze marked free: the old range is
  // compared with itself, the pages it did not reach with what they hold.)
  for (uint32_t p = after.start; p < count; ++p) {
    if (p >= before.end) {
      EXPECT_EQ(after.free.count(p) == 1, !HoldsSomething(db->pager(), p)) << "page " << p;
    } else if (before.free.count(p) && !HoldsSomething(db->pager(), p)) {
      EXPECT_TRUE(after.free.count(p)) << "free page " << p << " lost";
    }
  }
  for (uint64_t p = count; p < after.end; ++p) EXPECT_TRUE(after.free.count(static_cast<uint32_t>(p)));
}

}  // namespace
