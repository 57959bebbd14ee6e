#include "layoutfile/table/page_edits.h"

#include <algorithm>
#include <span>

#include "layoutfile/error.h"
#include "layoutfile/table/page_claims.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/usage_map.h"

namespace layoutfile {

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
      ForEachMapBit(InlineMapBits(holder.bytes, slot.start, slot.end), start, [&](uint64_t page) {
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

void PageEdits::Commit() {
  // The free-page map follows what this write took and gave back; a file
  // without a usable one simply keeps it as it is.
  auto mark = [&](uint32_t page, bool free) {
    try {
      MarkInFreePageMap(page, free);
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
