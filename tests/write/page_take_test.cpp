// Which free page a write takes: never one that a usage map still lists,
// however the global map of free pages marks it.
#include <gtest/gtest.h>

#include "layoutfile/database.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/usage_map.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/synthetic.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

// An index page emptied and marked free in the global map, as a stale map
// leaves it: taken only once the index's own map no longer lists it.
TEST(PageTake, APageAMapListsIsNotTakenThoughMarkedFree) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed in the index's map" : "listed in no map");
    write_test::TempDir tmp("page-take");
    const fs::path file = tmp.path / "layout.kpx";
    mklayout::SyntheticOptions o;
    o.pages = 40;
    o.index_keydata = true;
    mklayout::WriteFile(mklayout::SyntheticLayout(o), file);
    auto db = Database::Open(file.string(), OpenOptions{mklayout::kLayoutPassword, false});
    const RealIndex& index = db->Table("BUTTONTB").real_indexes.at(0);
    const std::vector<uint32_t> pages = ReadUsageMap(db->pager(), index.usage_map);
    ASSERT_GT(pages.size(), 1u);
    const uint32_t stale = pages.back() == index.root_page ? pages.front() : pages.back();
    {
      PageEdits damage(db->pager());
      damage.Edit(stale).bytes.assign(db->format().page_size, 0);
      ASSERT_TRUE(damage.SetMapBit(MakePgRow(usage_map::kGlobalMapPage, 0), stale, true));
      if (!listed) ASSERT_TRUE(damage.SetMapBit(index.usage_map, stale, false));
      damage.Commit();
    }
    PageEdits edits(db->pager());
    const std::optional<uint32_t> taken = edits.Take([](uint32_t) { return true; });
    ASSERT_TRUE(taken.has_value());
    if (listed) {
      EXPECT_NE(*taken, stale);
    } else {
      EXPECT_EQ(*taken, stale);
    }
  }
}

}  // namespace
