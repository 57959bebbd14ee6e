#include "layoutfile/table/page_edits.h"

#include <algorithm>
#include <span>

#include "layoutfile/error.h"
#include "layoutfile/table/page_claims.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/usage_map.h"

namespace layoutfile {
namespace {

// Page 1, row 0: bit set = page free. Pages past the end of the file count
// as free, so a page the file grows by is marked used there too.
constexpr uint32_t kFreeMapPage = usage_map::kGlobalMapPage;
constexpr uint32_t kFreePageMap = MakePgRow(kFreeMapPage, 0);

// The bitmap of the inline map in `slot` of a copied page, whose slot holds
// at least the map's header.
std::span<const uint8_t> InlineBits(const Page& holder, const RowSlot& slot) {
  const uint32_t from = slot.start + usage_map::kInlineHeader;
  return std::span<const uint8_t>(holder.bytes).subspan(from, slot.end - from);
}

}  // namespace

const Page& PageEdits::Get(uint32_t number) {
  auto& copy = pages_[number];
  if (!copy) copy = std::make_shared<Page>(*pager_.Read(number));
  return *copy;
}

Page& PageEdits::Edit(uint32_t number) {
  Get(number);
  changed_.insert(number);
  return *pages_[number];
}

std::optional<uint32_t> PageEdits::TakeFreePage(const std::function<bool(uint32_t)>& accept) {
  if (!free_candidates_) {
    free_candidates_.emplace();
    try {
      const Page& holder = Get(kFreeMapPage);
      if (holder.bytes[0] != page_type::kData) return std::nullopt;
      const RowSlot slot = ReadRowSlot(pager_, holder, RowOf(kFreePageMap));
      const ByteView v = holder.view();
      if ((slot.entry & row_flag::kFlagMask) != 0 || slot.end - slot.start < usage_map::kInlineHeader ||
          v.U8(slot.start) != usage_map::kInline) {
        return std::nullopt;
      }
      const uint32_t start = v.U32(slot.start + 1);
      ForEachMapBit(InlineBits(holder, slot), start, [&](uint64_t page) {
        if (page > kFreeMapPage && page < pager_.page_count()) {
          free_candidates_->push_back(static_cast<uint32_t>(page));
        }
      });
      std::reverse(free_candidates_->begin(), free_candidates_->end());  // lowest first from the back
      // A stale free-page map may mark free a page that a map still lists
      // (an index page among them): worked out once, when a page is first
      // wanted, from every table's maps.
      if (!free_candidates_->empty()) {
        claimed_ = ClaimedPages(pager_);
        if (also_claimed_) {
          const std::vector<uint32_t> more = also_claimed_();
          claimed_.insert(claimed_.end(), more.begin(), more.end());
          std::sort(claimed_.begin(), claimed_.end());
        }
      }
    } catch (const Error&) {
      free_candidates_->clear();  // no usable free-page map or maps: the file grows instead
    }
  }
  for (size_t i = free_candidates_->size(); i-- > 0;) {
    const uint32_t page = (*free_candidates_)[i];
    // A page marked free that still holds rows, a definition, an index or a
    // map is left alone: the map may be stale, and such a page is never
    // worth the risk.
    if (changed_.count(page) || taken_.count(page) ||
        std::binary_search(claimed_.begin(), claimed_.end(), page) ||
        HoldsStructure(Get(page).bytes[0])) {
      free_candidates_->erase(free_candidates_->begin() + static_cast<long>(i));
      continue;
    }
    if (accept(page)) {
      free_candidates_->erase(free_candidates_->begin() + static_cast<long>(i));
      return page;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> PageEdits::Take(const std::function<bool(uint32_t)>& accept) {
  uint32_t number;
  auto given = std::find_if(given_.rbegin(), given_.rend(), accept);
  if (given != given_.rend()) {
    number = *given;
    given_.erase(std::next(given).base());
  } else if (auto free = TakeFreePage(accept)) {
    number = *free;
  } else {
    number = pager_.page_count() + grown_;
    if (!accept(number)) return std::nullopt;
    ++grown_;
    auto page = std::make_shared<Page>();
    page->number = number;
    page->what = "page " + std::to_string(number) + " of " + pager_.name();
    pages_[number] = std::move(page);
  }
  Page& page = Edit(number);
  page.bytes.assign(pager_.format().page_size, 0);
  taken_.insert(number);
  return number;
}

void PageEdits::Give(uint32_t number) {
  taken_.erase(number);
  given_.push_back(number);
}

std::optional<PageEdits::MapBit> PageEdits::FindMapBit(uint32_t pg_row, uint32_t page) {
  const Page& holder = Get(PageOf(pg_row));
  if (holder.bytes[0] != page_type::kData) {
    pager_.Corrupt("the usage map at page " + std::to_string(PageOf(pg_row)) +
                   " is not on a data page");
  }
  const RowSlot slot = ReadRowSlot(pager_, holder, RowOf(pg_row));
  if ((slot.entry & row_flag::kFlagMask) != 0 || slot.end - slot.start < usage_map::kInlineHeader) {
    pager_.Corrupt("the usage map at page " + std::to_string(PageOf(pg_row)) + " row " +
                   std::to_string(RowOf(pg_row)) + " is not a map");
  }
  const ByteView v = holder.view();
  const uint8_t type = v.U8(slot.start);
  if (type == usage_map::kInline) {
    const uint32_t start = v.U32(slot.start + 1);
    if (page < start) return std::nullopt;
    const uint64_t offset = (static_cast<uint64_t>(page) - start) / 8;
    if (offset >= slot.end - slot.start - usage_map::kInlineHeader) return std::nullopt;
    const MapBitPlace at = PlaceOfBit(page - start);
    return MapBit{PageOf(pg_row), slot.start + usage_map::kInlineHeader + at.byte, at.mask};
  }
  if (type == usage_map::kReference) {
    const uint32_t per_page = PagesPerBitmapPage(pager_.format());
    const uint64_t entry = ReferenceEntryAt(page / per_page);
    if (entry + 4 > slot.end - slot.start) return std::nullopt;
    const uint32_t map_page = v.U32(slot.start + static_cast<uint32_t>(entry));
    if (map_page == 0) return std::nullopt;
    if (Get(map_page).bytes[0] != page_type::kUsageBitmap) {
      pager_.Corrupt("usage bitmap page " + std::to_string(map_page) + " has the wrong type");
    }
    const MapBitPlace at = PlaceOfBit(page % per_page);
    return MapBit{map_page, usage_map::kBitmapPageHeader + at.byte, at.mask};
  }
  pager_.Corrupt("the usage map at page " + std::to_string(PageOf(pg_row)) + " has unknown type " +
                 std::to_string(type));
}

std::optional<uint32_t> PageEdits::InlineStartFor(uint32_t pg_row, uint32_t page) {
  const Page& holder = Get(PageOf(pg_row));
  const RowSlot slot = ReadRowSlot(pager_, holder, RowOf(pg_row));
  if (holder.bytes[slot.start] != usage_map::kInline) return std::nullopt;
  const uint32_t start = holder.view().U32(slot.start + 1);
  const uint64_t bits = static_cast<uint64_t>(slot.end - slot.start - usage_map::kInlineHeader) * 8;
  uint64_t low = page;
  uint64_t high = page;
  ForEachMapBit(InlineBits(holder, slot), start, [&](uint64_t listed) {
    // start + i in 32 bits, as pages are numbered.
    const uint32_t at = static_cast<uint32_t>(listed);
    low = std::min<uint64_t>(low, at);
    high = std::max<uint64_t>(high, at);
  });
  if (high - low >= bits) return std::nullopt;
  // Pages are taken upwards: leave the room above the lowest one listed.
  return static_cast<uint32_t>(low);
}

bool PageEdits::MapCanList(uint32_t pg_row, uint32_t page) {
  return FindMapBit(pg_row, page).has_value() || InlineStartFor(pg_row, page).has_value();
}

bool PageEdits::SetMapBit(uint32_t pg_row, uint32_t page, bool listed) {
  auto bit = FindMapBit(pg_row, page);
  if (!bit && listed) {
    const auto start = InlineStartFor(pg_row, page);
    if (!start) return false;
    // The same pages, written again from the new start.
    Page& holder = Edit(PageOf(pg_row));
    const RowSlot slot = ReadRowSlot(pager_, holder, RowOf(pg_row));
    uint8_t* map = holder.bytes.data() + slot.start;
    const uint32_t old_start = LoadU32(map + 1);
    const uint32_t bytes = slot.end - slot.start - usage_map::kInlineHeader;
    std::vector<uint8_t> bitmap(map + usage_map::kInlineHeader, map + usage_map::kInlineHeader + bytes);
    std::fill(map + usage_map::kInlineHeader, map + usage_map::kInlineHeader + bytes, 0);
    ForEachMapBit(bitmap, old_start, [&](uint64_t listed) {
      const MapBitPlace at = PlaceOfBit(static_cast<uint32_t>(listed) - *start);
      map[usage_map::kInlineHeader + at.byte] |= at.mask;
    });
    StoreU32(map + 1, *start);
    bit = FindMapBit(pg_row, page);
    if (!bit) return false;
  }
  if (!bit) return false;
  const uint8_t old = Get(bit->page).bytes[bit->byte];
  const uint8_t now = listed ? static_cast<uint8_t>(old | bit->mask)
                             : static_cast<uint8_t>(old & ~bit->mask);
  if (now != old) Edit(bit->page).bytes[bit->byte] = now;
  return true;
}

void PageEdits::Commit() {
  // The free-page map follows what this write took and gave back; a file
  // without a usable one simply keeps it as it is.
  auto mark = [&](uint32_t page, bool free) {
    try {
      if (Get(kFreeMapPage).bytes[0] == page_type::kData) SetMapBit(kFreePageMap, page, free);
    } catch (const Error&) {
    }
  };
  for (uint32_t page : taken_) mark(page, false);
  for (uint32_t page : given_) mark(page, true);
  std::vector<const Page*> commit;
  for (uint32_t number : changed_) commit.push_back(pages_.at(number).get());
  if (!commit.empty()) pager_.Commit(commit);
}

}  // namespace layoutfile
