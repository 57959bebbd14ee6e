// The usage maps against the index trees and each other (see map_check.h).
#include "layoutfile/map_check.h"

#include <algorithm>
#include <optional>
#include <set>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/page_claims.h"

namespace layoutfile {
namespace {

// Enough pages named per index and kind of fault; the rest are counted.
constexpr size_t kMaxPagesTold = 20;

// Collects one kind of fault of one index, up to kMaxPagesTold of them.
class Told {
 public:
  Told(IndexCheck& check, std::string more) : check_(check), more_(std::move(more)) {}
  ~Told() {
    if (dropped_ > 0) {
      check_.problems.push_back(
          {check_.table, check_.index, 0, std::to_string(dropped_) + " more " + more_});
    }
  }
  void Add(uint32_t page, std::string what) {
    if (told_++ >= kMaxPagesTold) {
      ++dropped_;
      return;
    }
    check_.problems.push_back({check_.table, check_.index, page, std::move(what)});
  }

 private:
  IndexCheck& check_;
  std::string more_;
  size_t told_ = 0;
  size_t dropped_ = 0;
};

// The tree's pages against the global map, and the index's map against
// its tree. `listed`: the pages the index's map lists.
void CheckIndexPages(const Pager& pager, const FreePageMap& free,
                     const std::vector<uint32_t>& listed, IndexCheck& c) {
  {
    Told told(c, "index pages are marked free in the global usage map");
    for (uint32_t p : c.tree_pages) {
      if (free.Free(p)) {
        told.Add(p, "index page " + std::to_string(p) +
                        " is in use, but the global usage map (page 1) marks it free");
      }
    }
  }
  // Pages of a tree the walk could not finish would all show as unreached.
  if (!c.walk_complete) return;
  Told told(c, "pages listed in the index's usage map are neither in its tree nor free");
  for (uint32_t p : listed) {
    if (std::binary_search(c.tree_pages.begin(), c.tree_pages.end(), p)) continue;
    // A page the engine freed may stay listed; it must hold nothing then.
    std::optional<uint8_t> type;
    try {
      type = pager.ReadInPlace(p)->data()[0];
    } catch (const Error&) {
    }
    if (free.Free(p) && type && !HoldsStructure(*type)) continue;
    told.Add(p, "page " + std::to_string(p) +
                    " is listed in the index's usage map, but its tree does not reach it" +
                    (free.Free(p) ? ", and it still holds page type " +
                                        std::to_string(type ? *type : 0)
                                  : ", and the global usage map marks it in use"));
  }
}

}  // namespace

std::vector<IndexProblem> CheckUsageMaps(const Database& db, std::vector<IndexCheck>& checks) {
  const Pager& pager = db.pager();
  std::vector<IndexProblem> out;
  // Every table's maps, each definition once (the catalog may list itself).
  PageClaims claims;
  std::set<uint32_t> definitions;
  const auto unreadable = [&](const MapClaimant& map, const std::string& why) {
    // The walk already tells an index's own map that cannot be read.
    if (map.real_index) return;
    out.push_back({map.table, "", 0, "its " + map.map + " cannot be read: " + why});
  };
  std::vector<std::string> tables = db.AllTableNames();
  tables.emplace(tables.begin(), catalog::kTable);
  for (const std::string& name : tables) {
    const TableDef& t = db.Table(name);
    if (definitions.insert(t.tdef_page).second) claims.Add(pager, t, unreadable);
  }
  for (const ClaimConflict& k : claims.conflicts()) {
    if (out.size() >= 100) break;
    const MapClaimant& a = claims.claimants()[k.first];
    const MapClaimant& b = claims.claimants()[k.second];
    out.push_back({a.table, "", k.page,
                   "page " + std::to_string(k.page) + " is claimed by both " + a.Name() + " and " +
                       b.Name()});
  }
  std::optional<FreePageMap> free;
  try {
    free = FreePageMap::Read(pager);
  } catch (const Error& e) {
    out.push_back({"", "", usage_map::kGlobalMapPage,
                   "the global usage map cannot be read: " + e.text()});
    return out;
  }
  for (IndexCheck& c : checks) {
    const std::vector<uint32_t>* listed = nullptr;
    for (size_t m = 0; m < claims.claimants().size(); ++m) {
      const MapClaimant& map = claims.claimants()[m];
      if (map.real_index == c.real_index && map.table == c.table) listed = &claims.Listed(m);
    }
    static const std::vector<uint32_t> kNone;
    CheckIndexPages(pager, *free, listed ? *listed : kNone, c);
  }
  return out;
}

}  // namespace layoutfile
