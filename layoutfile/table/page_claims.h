// Which usage map claims which page, and the global map of free pages: what
// the usage-map check compares with the index trees and with each other,
// and what keeps a writer from taking a page that a map still lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "layoutfile/pager/pager.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {

// Whether a page of this type holds rows, a definition, an index or a map.
inline bool HoldsStructure(uint8_t type) {
  return type >= page_type::kData && type <= page_type::kUsageBitmap;
}

// The global map of free pages (page 1, row 0): a bit set is a free page,
// a page past its range counts as free, a page below its start as used.
class FreePageMap {
 public:
  // Throws Error when page 1 holds no readable map.
  static FreePageMap Read(const Pager& pager);
  bool Free(uint32_t page) const { return page >= free_.size() || free_[page]; }

 private:
  std::vector<bool> free_;  // by page, for the pages of the file
};

// The usage maps a table's definition points at, each once: its data's
// two (owned pages, free space), one per real index, two per long-value
// column.
struct TableMapRef {
  enum class Kind { kOwned, kFreeSpace, kIndex, kLongValue, kLongValueFreeSpace };
  uint32_t pg_row;
  Kind kind;
  size_t number;  // the real index, or the long-value entry
};
std::vector<TableMapRef> TableMaps(const TableDef& table);

// One map of a table, as a message names it ("the owned-pages map of
// table 'T'").
struct MapClaimant {
  std::string table;
  std::string map;                   // "owned-pages map", "usage map of index 'I'", ...
  std::optional<size_t> real_index;  // the index whose map it is
  // Maps of one group list pages together without a conflict: a table's
  // owned-pages map and its free-space map (the owned pages with room), and
  // the two maps of a long-value column alike.
  size_t group = 0;

  std::string Name() const { return "the " + map + " of table '" + table + "'"; }
};

// A page that maps of two groups list.
struct ClaimConflict {
  uint32_t page;
  size_t first;  // claimants, in the order they were added
  size_t second;
};

class PageClaims {
 public:
  using Unreadable = std::function<void(const MapClaimant& map, const std::string& why)>;

  // Adds every map the table's definition points at. A map that cannot be
  // read is told to `unreadable` (with the error's text) and claims nothing.
  void Add(const Pager& pager, const TableDef& table, const Unreadable& unreadable);

  bool Claimed(uint32_t page) const { return first_.count(page) != 0; }
  const std::vector<MapClaimant>& claimants() const { return claimants_; }
  // The pages claimant `c` lists, ascending.
  const std::vector<uint32_t>& Listed(size_t c) const { return listed_[c]; }
  const std::vector<ClaimConflict>& conflicts() const { return conflicts_; }

 private:
  void AddMap(const Pager& pager, uint32_t pg_row, MapClaimant claimant,
              const Unreadable& unreadable);

  std::vector<MapClaimant> claimants_;
  std::vector<std::vector<uint32_t>> listed_;
  std::unordered_map<uint32_t, size_t> first_;  // page: the first claimant to list it
  std::vector<ClaimConflict> conflicts_;
  size_t groups_ = 0;
};

// Every page that a map of a table in the catalog (system tables too)
// lists, ascending; throws Error when the catalog, a definition or a map
// cannot be read.
std::vector<uint32_t> ClaimedPages(const Pager& pager);

}  // namespace layoutfile
