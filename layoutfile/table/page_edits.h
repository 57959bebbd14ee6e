// The pages one write changes, as decoded copies, handed to one commit.
//
// Reads go to the copy once one exists, so every step of a write sees the
// bytes the steps before it left. New pages come from the file's free-page
// map where it offers one that holds nothing, else from the end of the file.
// The usage maps that list pages are edited here too (usage_map_edits.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "layoutfile/pager/pager.h"

namespace layoutfile {

class PageEdits {
 public:
  explicit PageEdits(Pager& pager) : pager_(pager) {}

  const Pager& pager() const { return pager_; }
  const FormatConstants& format() const { return pager_.format(); }

  // The page as this write sees it; read from the file on first use.
  const Page& Get(uint32_t number);
  // The same page, to be changed: it goes to the commit.
  Page& Edit(uint32_t number);

  // A page for new index data, zero-filled: one given back in this write,
  // a page the free-page map marks free, that holds no table structure and
  // that no table's usage map lists, or one past the end of the file. The free-page map is updated on Commit.
  // Only pages that `accept` takes are used; nullopt when there is none.
  std::optional<uint32_t> Take(const std::function<bool(uint32_t)>& accept);
  // Pages no write may take beyond those the tables' maps list: the pages
  // of every index tree, which only a caller above this floor can read.
  // Asked once, with the maps, when a free page is first wanted.
  void AlsoClaimed(std::function<std::vector<uint32_t>()> pages) { also_claimed_ = std::move(pages); }
  // A page that no longer holds anything; marked free on Commit.
  void Give(uint32_t number);

  // Lists (or unlists) `page` in the usage map stored at `pg_row`, as the
  // engine grows a map: an inline map whose range does not reach the page
  // is moved along when all the pages it lists still fit, and otherwise
  // becomes a reference map in the same row; a reference map takes a new
  // bitmap page (from Take) for a range it has none for. False when the
  // row has no entry for the page's range (or, unlisting, the page is not
  // listed).
  bool SetMapBit(uint32_t pg_row, uint32_t page, bool listed);
  // Whether SetMapBit could list `page` in the usage map at `pg_row`.
  bool MapCanList(uint32_t pg_row, uint32_t page);
  // Whether it could without growing the map: the bit is there, or the
  // inline map moves along to reach it.
  bool MapReaches(uint32_t pg_row, uint32_t page);

  // Writes every changed page as one commit.
  void Commit();

 private:
  // Page 1, row 0: the map of free pages, bit set = page free.
  static constexpr uint32_t kFreeMapPage = usage_map::kGlobalMapPage;
  static constexpr uint32_t kFreePageMap = MakePgRow(kFreeMapPage, 0);

  std::optional<uint32_t> TakeFreePage(const std::function<bool(uint32_t)>& accept);

  // A map's row on its holder page, checked to be an inline or reference map.
  struct MapRow {
    uint32_t holder;
    uint32_t start;
    uint32_t end;
    uint8_t type;
  };
  MapRow ReadMapRow(uint32_t pg_row);
  // Where the bit of `page` lies in a map: on the holder page or a bitmap page.
  struct MapBit {
    uint32_t page;
    uint32_t byte;
    uint8_t mask;
  };
  std::optional<MapBit> FindMapBit(uint32_t pg_row, uint32_t page);
  void SetBit(const MapBit& bit, bool on);
  // For an inline map that cannot reach `page`: the start that would let it
  // list `page` and every page it lists now.
  std::optional<uint32_t> InlineStartFor(uint32_t pg_row, uint32_t page);
  // Gives the map a bit for `page` that it has none for, moving, converting
  // or extending it; nullopt when its row cannot.
  std::optional<MapBit> MakeRoomFor(uint32_t pg_row, uint32_t page);
  // The same pages, written again from `start`.
  void MoveInlineMap(const MapRow& map, uint32_t start);
  // Rewrites an inline map as a reference map listing the same pages;
  // false, with nothing changed, when the row lacks an entry that the
  // pages or `page` need.
  bool ConvertToReference(const MapRow& map, uint32_t page);
  // The bit of `page` in a reference map whose row has an entry for its
  // range, taking a bitmap page for that entry where it has none.
  MapBit ReferenceBit(const MapRow& map, uint32_t page);
  // The free-page map (page 1, row 0; bit set = free) follows a page this
  // write took or gave back. Pages outside its range count as free; a page
  // taken past its range moves the range along, as the engine moves it.
  void MarkInFreePageMap(uint32_t page, bool free);
  void MoveFreePageMap(const MapRow& map, uint32_t page);

  Pager& pager_;
  std::map<uint32_t, std::shared_ptr<Page>> pages_;
  std::set<uint32_t> changed_;
  std::vector<uint32_t> given_;
  std::set<uint32_t> taken_;
  uint32_t grown_ = 0;
  std::optional<std::vector<uint32_t>> free_candidates_;  // read on first use
  // Pages some table's usage map lists, ascending; read with the candidates.
  std::vector<uint32_t> claimed_;
  std::function<std::vector<uint32_t>()> also_claimed_;
};

}  // namespace layoutfile
