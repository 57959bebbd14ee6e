// Which free page a write takes: never one that a usage map lists or an
// index tree reaches, however the global map of free pages marks it.
#include <gtest/gtest.h>

#include "layoutfile/database.h"
#include "layoutfile/index/tree_pages.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/usage_map.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/synthetic.h"
#include "write_support.h"

namespace fs = std::filesystem;
using namespace layoutfile;

namespace {

constexpr uint32_t kGlobalMap = MakePgRow(usage_map::kGlobalMapPage, 0);

// An empty page marked free in the global map, as a stale map leaves it:
// not taken while the index's map lists it or its tree reaches it (a leaf
// emptied, a page the file grew by listed); a page that neither does is
// taken.
TEST(PageTake, APageAMapListsOrATreeReachesIsNotTakenThoughMarkedFree) {
  enum class Stale { kListedAndReached, kReachedOnly, kListedOnly, kNeither };
  for (const Stale stale :
       {Stale::kListedAndReached, Stale::kReachedOnly, Stale::kListedOnly, Stale::kNeither}) {
    SCOPED_TRACE(static_cast<int>(stale));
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
    uint32_t page = pages.back() == index.root_page ? pages.front() : pages.back();
    if (stale == Stale::kListedOnly || stale == Stale::kNeither) {  // a page the file grows by
      PageEdits grow(db->pager());
      page = *grow.Take([](uint32_t) { return true; });
      grow.Commit();
    }
    {
      PageEdits damage(db->pager());
      damage.Edit(page).bytes.assign(db->format().page_size, 0);
      ASSERT_TRUE(damage.SetMapBit(kGlobalMap, page, true));
      if (stale == Stale::kReachedOnly) {
        ASSERT_TRUE(damage.SetMapBit(index.usage_map, page, false));
      }
      if (stale == Stale::kListedOnly) {
        ASSERT_TRUE(damage.SetMapBit(index.usage_map, page, true));
      }
      damage.Commit();
    }
    PageEdits edits(db->pager());
    edits.AlsoClaimed([&] {
      std::vector<uint32_t> reached;
      AddTreePages(db->pager(), index.root_page, reached);
      return reached;
    });
    const std::optional<uint32_t> taken = edits.Take([](uint32_t) { return true; });
    ASSERT_TRUE(taken.has_value());
    if (stale == Stale::kNeither) {
      EXPECT_EQ(*taken, page);
    } else {
      EXPECT_NE(*taken, page);
    }
  }
}

}  // namespace
