// The global map of free pages and the claims of the tables' maps (see
// page_claims.h).
#include "layoutfile/table/page_claims.h"

#include <algorithm>
#include <span>

#include "layoutfile/error.h"
#include "layoutfile/table/catalog.h"
#include "layoutfile/table/table_def_io.h"
#include "layoutfile/table/usage_map.h"

namespace layoutfile {

FreePageMap FreePageMap::Read(const Pager& pager) {
  const uint32_t global = MakePgRow(usage_map::kGlobalMapPage, 0);
  const std::vector<uint8_t> row = ReadPointedRow(pager, global, "global usage map");
  const std::string what = "the global usage map (page 1 row 0) of " + pager.name();
  const ByteView v(row, &what);
  const uint32_t count = pager.page_count();
  FreePageMap out;
  // Starting with every page free is what makes pages past the map's range count as free.
  out.free_.assign(count, true);
  // The pages a bitmap covers, from `first`: used unless their bit is set.
  auto cover = [&](std::span<const uint8_t> bits, uint64_t first) {
    // A start of 100 with 3 bytes of bits covers pages 100 to 123, cut off at the file's end. The
    // 64-bit sum cannot wrap when the start is near the 32-bit limit.
    const uint64_t end = std::min<uint64_t>(first + bits.size() * uint64_t{8}, count);
    for (uint64_t p = first; p < end; ++p) out.free_[p] = false;
    // The map may have bits for pages beyond the file, and `free_` has no element for those.
    ForEachMapBit(bits, first, [&](uint64_t p) {
      if (p < count) out.free_[p] = true;
    });
  };
  const uint8_t type = v.U8(0);
  if (type == usage_map::kInline) {
    // The engine moves an inline map's range up as the file grows, once
    // the pages below it are in use: pages below the start count as used.
    const uint32_t start = v.U32(1);
    for (uint64_t p = 0; p < std::min<uint64_t>(start, count); ++p) out.free_[p] = false;
    cover(std::span(row).subspan(usage_map::kInlineHeader), start);
  } else if (type == usage_map::kReference) {
    const uint64_t per_page = PagesPerBitmapPage(pager.format());
    for (size_t j = 0; ReferenceEntryAt(j) + 4 <= row.size(); ++j) {
      const uint32_t map_page = v.U32(ReferenceEntryAt(j));
      // No bitmap page stands behind this entry, so its pages keep their initial free state. The
      // index still advances, because an entry's position decides which pages it covers: at 1000
      // pages per bitmap, entry 2 would start at page 2000.
      if (map_page == 0) continue;
      auto bitmap = pager.ReadTyped(map_page, page_type::kUsageBitmap, "usage bitmap");
      cover(std::span(bitmap->bytes).subspan(usage_map::kBitmapPageHeader), j * per_page);
    }
  } else {
    pager.Corrupt(what + " has unknown type " + std::to_string(type));
  }
  return out;
}

std::vector<TableMapRef> TableMaps(const TableDef& table) {
  using Kind = TableMapRef::Kind;
  std::vector<TableMapRef> out = {{table.usage_map, Kind::kOwned, 0},
                                  {table.free_map, Kind::kFreeSpace, 0}};
  for (size_t k = 0; k < table.real_indexes.size(); ++k) {
    out.push_back({table.real_indexes[k].usage_map, Kind::kIndex, k});
  }
  // The owned map must come directly before its free-space map, because PageClaims::Add opens a
  // group at the first and reuses it for the second.
  for (size_t k = 0; k < table.long_value_maps.size(); ++k) {
    out.push_back({table.long_value_maps[k].owned, Kind::kLongValue, k});
    out.push_back({table.long_value_maps[k].free_map, Kind::kLongValueFreeSpace, k});
  }
  return out;
}

void PageClaims::Add(const Pager& pager, const TableDef& table, const Unreadable& unreadable) {
  using Kind = TableMapRef::Kind;
  // Group numbers are never reused across tables, so maps of two tables always differ in group.
  // For a first table with one index and one long-value column, the data maps get group 0, the
  // index 1 and both long-value maps 2.
  const size_t data = groups_++;
  size_t long_value_group = 0;
  for (const TableMapRef& ref : TableMaps(table)) {
    MapClaimant claimant{table.name, "", std::nullopt, data};
    if (ref.kind == Kind::kOwned) claimant.map = "owned-pages map";
    if (ref.kind == Kind::kFreeSpace) claimant.map = "free-space map";
    if (ref.kind == Kind::kIndex) {
      claimant.map = "usage map of index '" + RealIndexName(table, ref.number) + "'";
      claimant.real_index = ref.number;
      claimant.group = groups_++;
    }
    if (ref.kind == Kind::kLongValue || ref.kind == Kind::kLongValueFreeSpace) {
      const LongValueMaps& lv = table.long_value_maps[ref.number];
      // The column number serves as the name when no column of the table matches it.
      std::string field = std::to_string(lv.column_number);
      for (const Column& c : table.columns) {
        if (c.number == lv.column_number) field = "'" + c.name + "'";
      }
      if (ref.kind == Kind::kLongValue) long_value_group = groups_++;
      claimant.map = (ref.kind == Kind::kLongValue ? "long-value map of field "
                                                   : "long-value free-space map of field ") +
                     field;
      claimant.group = long_value_group;
    }
    AddMap(pager, ref.pg_row, std::move(claimant), unreadable);
  }
}

void PageClaims::AddMap(const Pager& pager, uint32_t pg_row, MapClaimant claimant,
                        const Unreadable& unreadable) {
  std::vector<uint32_t> pages;
  // Pointer 0 (page 0 holds the database's header, never a row) is no map:
  // the real engine leaves it so for a long-value column's free-space map
  // (nwind.mdb's MSysModules2, indexTestV2000.mdb's MSysNameMap).
  try {
    if (pg_row != 0) pages = ReadUsageMap(pager, pg_row);
  } catch (const Error& e) {
    // The claimant is still recorded below with an empty page list, so one unreadable map does not
    // stop the others from being added.
    if (unreadable) unreadable(claimant, e.text());
  }
  // The position this claimant is about to take. `claimants_` and `listed_` grow together, so one
  // index serves both.
  const size_t c = claimants_.size();
  for (uint32_t page : pages) {
    // emplace leaves an existing entry alone, so later claims are compared with the first claimant
    // only. If claimants 0, 1 and 2 of groups 0, 0 and 1 all list page 7, the one conflict is {7,
    // 0, 2}.
    const auto [it, first] = first_.emplace(page, c);
    if (!first && claimants_[it->second].group != claimant.group) {
      conflicts_.push_back({page, it->second, c});
    }
  }
  claimants_.push_back(std::move(claimant));
  listed_.push_back(std::move(pages));
}

// Unlike PageClaims::Add, this lets a read error through, so a caller never takes a partial list
// for a complete one. PageEdits::TakeFreePage catches the error and gives up on reusing free
// pages.
std::vector<uint32_t> ClaimedPages(const Pager& pager) {
  const Catalog catalog = ReadCatalog(pager);
  std::vector<uint32_t> out;
  auto add = [&](const TableDef& table) {
    for (const TableMapRef& ref : TableMaps(table)) {
      if (ref.pg_row == 0) continue;  // no map (see PageClaims::AddMap)
      const std::vector<uint32_t> listed = ReadUsageMap(pager, ref.pg_row);
      out.insert(out.end(), listed.begin(), listed.end());
    }
  };
  // The catalog's own maps are added from its definition, whether or not it has an entry for
  // itself. Pages that come twice are dropped below.
  add(catalog.definition);
  for (const CatalogEntry& e : catalog.tables) add(ReadTableDef(pager, e.tdef_page, e.name));
  // std::unique removes only adjacent duplicates, and TakeFreePage runs a binary search on the
  // result, so both need this order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace layoutfile
