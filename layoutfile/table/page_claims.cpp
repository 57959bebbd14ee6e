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
  out.free_.assign(count, true);
  // The pages a bitmap covers, from `first`: used unless their bit is set.
  auto cover = [&](std::span<const uint8_t> bits, uint64_t first) {
    const uint64_t end = std::min<uint64_t>(first + bits.size() * uint64_t{8}, count);
    for (uint64_t p = first; p < end; ++p) out.free_[p] = false;
    ForEachMapBit(bits, first, [&](uint64_t p) {
      if (p < count) out.free_[p] = true;
    });
  };
  const uint8_t type = v.U8(0);
  if (type == usage_map::kInline) {
    cover(std::span(row).subspan(usage_map::kInlineHeader), v.U32(1));
  } else if (type == usage_map::kReference) {
    const uint64_t per_page = PagesPerBitmapPage(pager.format());
    for (size_t j = 0; ReferenceEntryAt(j) + 4 <= row.size(); ++j) {
      const uint32_t map_page = v.U32(ReferenceEntryAt(j));
      if (map_page == 0) continue;
      auto bitmap = pager.ReadTyped(map_page, page_type::kUsageBitmap, "usage bitmap");
      cover(std::span(bitmap->bytes).subspan(usage_map::kBitmapPageHeader), j * per_page);
    }
  } else {
    pager.Corrupt(what + " has unknown type " + std::to_string(type));
  }
  return out;
}

void PageClaims::Add(const Pager& pager, const TableDef& table, const Unreadable& unreadable) {
  const size_t data = groups_++;
  AddMap(pager, table.usage_map, {table.name, "owned-pages map", std::nullopt, data}, unreadable);
  AddMap(pager, table.free_map, {table.name, "free-space map", std::nullopt, data}, unreadable);
  for (size_t k = 0; k < table.real_indexes.size(); ++k) {
    std::string names;
    for (const LogicalIndex& li : table.indexes) {
      if (li.real_index == k) names += (names.empty() ? "" : ", ") + li.name;
    }
    AddMap(pager, table.real_indexes[k].usage_map,
           {table.name, "usage map of index '" + (names.empty() ? std::to_string(k) : names) + "'",
            k, groups_++},
           unreadable);
  }
  for (const LongValueMaps& lv : table.long_value_maps) {
    std::string field = std::to_string(lv.column_number);
    for (const Column& c : table.columns) {
      if (c.number == lv.column_number) field = "'" + c.name + "'";
    }
    const size_t group = groups_++;
    AddMap(pager, lv.owned, {table.name, "long-value map of field " + field, std::nullopt, group},
           unreadable);
    AddMap(pager, lv.free_map,
           {table.name, "long-value free-space map of field " + field, std::nullopt, group},
           unreadable);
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
    if (unreadable) unreadable(claimant, e.text());
  }
  const size_t c = claimants_.size();
  for (uint32_t page : pages) {
    const auto [it, first] = first_.emplace(page, c);
    if (!first && claimants_[it->second].group != claimant.group) {
      conflicts_.push_back({page, it->second, c});
    }
  }
  claimants_.push_back(std::move(claimant));
  listed_.push_back(std::move(pages));
}

std::vector<uint32_t> ClaimedPages(const Pager& pager) {
  const Catalog catalog = ReadCatalog(pager);
  PageClaims claims;
  const PageClaims::Unreadable fail = [&](const MapClaimant& map, const std::string& why) {
    pager.Corrupt(map.Name() + " cannot be read: " + why);
  };
  claims.Add(pager, catalog.definition, fail);
  for (const CatalogEntry& e : catalog.tables) {
    claims.Add(pager, ReadTableDef(pager, e.tdef_page, e.name), fail);
  }
  std::vector<uint32_t> out;
  for (size_t c = 0; c < claims.claimants().size(); ++c) {
    const std::vector<uint32_t>& listed = claims.Listed(c);
    out.insert(out.end(), listed.begin(), listed.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace layoutfile
