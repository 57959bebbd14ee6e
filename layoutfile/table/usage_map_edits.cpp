// PageEdits' changes to usage maps: an index's map listing or unlisting its
// pages, growing as the engine grows it, and the free-page map following
// the pages a write took and gave back.
#include <algorithm>

#include "layoutfile/error.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/page_claims.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/usage_map.h"

namespace layoutfile {
namespace {

// Where in a map's row the reference entry for range `j` lies, if the row
// has one.
std::optional<uint32_t> EntryAt(uint32_t row_start, uint32_t row_end, uint64_t j) {
  const uint64_t at = ReferenceEntryAt(j);
  if (at + 4 > row_end - row_start) return std::nullopt;
  return row_start + static_cast<uint32_t>(at);
}

}  // namespace

PageEdits::MapRow PageEdits::ReadMapRow(uint32_t pg_row) {
  const Page& holder = Get(PageOf(pg_row));
  auto where = [&] { return "the usage map at page " + std::to_string(PageOf(pg_row)); };
  if (holder.bytes[0] != page_type::kData) pager_.Corrupt(where() + " is not on a data page");
  const RowSlot slot = ReadRowSlot(pager_, holder, RowOf(pg_row));
  if ((slot.entry & row_flag::kFlagMask) != 0 || slot.end - slot.start < usage_map::kInlineHeader) {
    pager_.Corrupt(where() + " row " + std::to_string(RowOf(pg_row)) + " is not a map");
  }
  const uint8_t type = holder.bytes[slot.start];
  if (type != usage_map::kInline && type != usage_map::kReference) {
    pager_.Corrupt(where() + " has unknown type " + std::to_string(type));
  }
  return {PageOf(pg_row), slot.start, slot.end, type};
}

std::optional<PageEdits::MapBit> PageEdits::FindMapBit(uint32_t pg_row, uint32_t page) {
  const MapRow m = ReadMapRow(pg_row);
  const Page& holder = Get(m.holder);
  if (m.type == usage_map::kInline) {
    const uint32_t start = LoadU32(holder.bytes.data() + m.start + 1);
    if (page < start) return std::nullopt;
    const uint64_t offset = (static_cast<uint64_t>(page) - start) / 8;
    if (offset >= m.end - m.start - usage_map::kInlineHeader) return std::nullopt;
    const MapBitPlace at = PlaceOfBit(page - start);
    return MapBit{m.holder, m.start + usage_map::kInlineHeader + at.byte, at.mask};
  }
  const uint32_t per_page = PagesPerBitmapPage(pager_.format());
  const auto entry = EntryAt(m.start, m.end, page / per_page);
  if (!entry) return std::nullopt;
  const uint32_t map_page = LoadU32(holder.bytes.data() + *entry);
  if (map_page == 0) return std::nullopt;
  if (Get(map_page).bytes[0] != page_type::kUsageBitmap) {
    pager_.Corrupt("usage bitmap page " + std::to_string(map_page) + " has the wrong type");
  }
  const MapBitPlace at = PlaceOfBit(page % per_page);
  return MapBit{map_page, usage_map::kBitmapPageHeader + at.byte, at.mask};
}

std::optional<uint32_t> PageEdits::InlineStartFor(uint32_t pg_row, uint32_t page) {
  const MapRow m = ReadMapRow(pg_row);
  if (m.type != usage_map::kInline) return std::nullopt;
  const Page& holder = Get(m.holder);
  const uint32_t start = LoadU32(holder.bytes.data() + m.start + 1);
  const uint64_t bits = static_cast<uint64_t>(m.end - m.start - usage_map::kInlineHeader) * 8;
  uint64_t low = page;
  uint64_t high = page;
  ForEachMapBit(InlineMapBits(holder.bytes, m.start, m.end), start, [&](uint64_t listed) {
    // start + i in 32 bits, as pages are numbered.
    const uint32_t at = static_cast<uint32_t>(listed);
    low = std::min<uint64_t>(low, at);
    high = std::max<uint64_t>(high, at);
  });
  if (high - low >= bits) return std::nullopt;
  // Pages are taken upwards: leave the room above the lowest one listed.
  return static_cast<uint32_t>(low);
}

bool PageEdits::MapReaches(uint32_t pg_row, uint32_t page) {
  return FindMapBit(pg_row, page) || InlineStartFor(pg_row, page);
}

bool PageEdits::MapCanList(uint32_t pg_row, uint32_t page) {
  if (MapReaches(pg_row, page)) return true;
  const MapRow m = ReadMapRow(pg_row);
  // A reference map (or an inline one once converted) needs an entry for
  // the range of every page it lists; the highest one tells.
  uint64_t high = page;
  if (m.type == usage_map::kInline) {
    const Page& holder = Get(m.holder);
    ForEachMapBit(InlineMapBits(holder.bytes, m.start, m.end),
                  LoadU32(holder.bytes.data() + m.start + 1),
                  [&](uint64_t listed) { high = std::max<uint64_t>(high, static_cast<uint32_t>(listed)); });
  }
  return EntryAt(m.start, m.end, high / PagesPerBitmapPage(pager_.format())).has_value();
}

void PageEdits::MoveInlineMap(const MapRow& m, uint32_t start) {
  Page& holder = Edit(m.holder);
  uint8_t* map = holder.bytes.data() + m.start;
  const uint32_t old_start = LoadU32(map + 1);
  const std::vector<uint8_t> bitmap(map + usage_map::kInlineHeader, holder.bytes.data() + m.end);
  std::fill(map + usage_map::kInlineHeader, holder.bytes.data() + m.end, 0);
  const uint64_t bits = bitmap.size() * 8;
  ForEachMapBit(bitmap, old_start, [&](uint64_t listed) {
    const uint32_t p = static_cast<uint32_t>(listed);  // in 32 bits, as pages are numbered
    if (p < start || p - start >= bits) return;       // left behind (the free-page map only)
    const MapBitPlace at = PlaceOfBit(p - start);
    map[usage_map::kInlineHeader + at.byte] |= at.mask;
  });
  StoreU32(map + 1, start);
}

PageEdits::MapBit PageEdits::ReferenceBit(const MapRow& m, uint32_t page) {
  const uint32_t per_page = PagesPerBitmapPage(pager_.format());
  const uint32_t entry = *EntryAt(m.start, m.end, page / per_page);
  uint32_t map_page = LoadU32(Get(m.holder).bytes.data() + entry);
  if (map_page == 0) {
    // A bitmap page comes from where index pages come from; the free-page
    // map marks it used on Commit.
    map_page = *Take([](uint32_t) { return true; });
    Page& bitmap = Edit(map_page);
    bitmap.bytes[0] = page_type::kUsageBitmap;
    bitmap.bytes[1] = usage_map::kBitmapPageMark;
    StoreU32(Edit(m.holder).bytes.data() + entry, map_page);
  }
  const MapBitPlace at = PlaceOfBit(page % per_page);
  return MapBit{map_page, usage_map::kBitmapPageHeader + at.byte, at.mask};
}

bool PageEdits::ConvertToReference(const MapRow& m, uint32_t page) {
  const Page& holder = Get(m.holder);
  std::vector<uint32_t> listed;
  ForEachMapBit(InlineMapBits(holder.bytes, m.start, m.end),
                LoadU32(holder.bytes.data() + m.start + 1),
                [&](uint64_t p) { listed.push_back(static_cast<uint32_t>(p)); });
  const uint32_t high = listed.empty() ? page : std::max(page, listed.back());
  if (!EntryAt(m.start, m.end, high / PagesPerBitmapPage(pager_.format()))) return false;
  // The row keeps its length: the type byte, then entries, all 0 at first.
  Page& edited = Edit(m.holder);
  std::fill(edited.bytes.begin() + m.start + 1, edited.bytes.begin() + m.end, 0);
  edited.bytes[m.start] = usage_map::kReference;
  const MapRow converted{m.holder, m.start, m.end, usage_map::kReference};
  for (uint32_t p : listed) {
    const MapBit bit = ReferenceBit(converted, p);
    Edit(bit.page).bytes[bit.byte] |= bit.mask;
  }
  return true;
}

std::optional<PageEdits::MapBit> PageEdits::MakeRoomFor(uint32_t pg_row, uint32_t page) {
  MapRow m = ReadMapRow(pg_row);
  if (m.type == usage_map::kInline) {
    if (const auto start = InlineStartFor(pg_row, page)) {
      MoveInlineMap(m, *start);
      return FindMapBit(pg_row, page);
    }
    if (!ConvertToReference(m, page)) return std::nullopt;
    m.type = usage_map::kReference;
  }
  if (!EntryAt(m.start, m.end, page / PagesPerBitmapPage(pager_.format()))) return std::nullopt;
  return ReferenceBit(m, page);
}

bool PageEdits::SetMapBit(uint32_t pg_row, uint32_t page, bool listed) {
  auto bit = FindMapBit(pg_row, page);
  if (!bit && listed) bit = MakeRoomFor(pg_row, page);
  if (!bit) return false;
  SetBit(*bit, listed);
  return true;
}

void PageEdits::SetBit(const MapBit& bit, bool on) {
  const uint8_t old = Get(bit.page).bytes[bit.byte];
  const uint8_t now = on ? static_cast<uint8_t>(old | bit.mask) : static_cast<uint8_t>(old & ~bit.mask);
  if (now != old) Edit(bit.page).bytes[bit.byte] = now;  // an unchanged page stays out of the commit
}

void PageEdits::MarkInFreePageMap(uint32_t page, bool free) {
  if (Get(kFreeMapPage).bytes[0] != page_type::kData) return;
  auto bit = FindMapBit(kFreePageMap, page);
  if (!bit && !free) {
    // Out of range a page counts as free already, and one below the start
    // stays as the map has it: only a page taken past the end moves the map.
    const MapRow m = ReadMapRow(kFreePageMap);
    if (m.type != usage_map::kInline) return;
    if (page < LoadU32(Get(m.holder).bytes.data() + m.start + 1)) return;
    MoveFreePageMap(m, page);
    bit = FindMapBit(kFreePageMap, page);
  }
  if (bit) SetBit(*bit, free);
}

void PageEdits::MoveFreePageMap(const MapRow& m, uint32_t page) {
  const Page& holder = Get(m.holder);
  const uint32_t old_start = LoadU32(holder.bytes.data() + m.start + 1);
  const auto bitmap = InlineMapBits(holder.bytes, m.start, m.end);
  const uint32_t bits = static_cast<uint32_t>(bitmap.size() * 8);
  const uint32_t old_end = old_start + bits;
  std::optional<uint32_t> first_free;
  ForEachMapBit(bitmap, old_start, [&](uint64_t p) {
    if (!first_free) first_free = static_cast<uint32_t>(p);
  });
  // The new range starts at the lowest page the map lists free, so that no
  // free page is lost, where the page then fits; with none listed, at the
  // page itself; otherwise half a range below it, and the free pages below
  // that count as used from then on (the engine moves the map so too).
  uint32_t start = page;
  if (first_free) start = page - *first_free < bits ? *first_free : page - bits / 2;
  MoveInlineMap(m, start);
  // Pages the old range did not reach: free past the end of the file, and
  // in the file where they hold nothing and this write did not take them.
  const uint32_t file_end = pager_.page_count() + grown_;
  auto holds_nothing = [&](uint32_t p) {
    if (taken_.count(p)) return false;
    const auto copy = pages_.find(p);  // read, not copied: most are only looked at
    return !HoldsStructure(copy != pages_.end() ? copy->second->bytes[0] : pager_.Read(p)->bytes[0]);
  };
  Page& edited = Edit(m.holder);
  for (uint32_t p = std::max(old_end, start); p < start + bits; ++p) {
    if (p < file_end && !holds_nothing(p)) continue;
    const MapBitPlace at = PlaceOfBit(p - start);
    edited.bytes[m.start + usage_map::kInlineHeader + at.byte] |= at.mask;
  }
}

}  // namespace layoutfile
