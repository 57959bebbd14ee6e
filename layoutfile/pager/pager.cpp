// Pages read (decoded, held by a group) and committed through the journal.
#include "layoutfile/pager/pager.h"

#include <algorithm>

#include "layoutfile/error.h"
#include "layoutfile/pager/journal.h"
#include "layoutfile/util/rc4.h"

namespace layoutfile {

void DecodePage(uint32_t database_key, uint32_t page_number, std::span<uint8_t> page) {
  // Both cases leave the bytes untouched, so callers can pass pages without first asking whether
  // the file is encoded.
  if (database_key == 0 || page_number == 0) return;
  uint8_t key[4];
  // For example, key 0x01020304 and page 5 give the RC4 key 0x01020301.
  StoreU32(key, database_key ^ page_number);
  Rc4Apply(key, page);
}

Pager::Pager(std::unique_ptr<ByteSource> source, const std::string& name, FileSystem& fs)
    : source_(std::move(source)), fs_(fs), name_(name) {
  const uint64_t size = source_->Size();
  // The page size is unknown until the header is parsed, so this reads one Jet4 page, or the whole
  // file if that is shorter.
  std::vector<uint8_t> start(static_cast<size_t>(std::min<uint64_t>(size, kJet4.page_size)));
  source_->Read(0, start);
  header_ = ParseHeader(start, size, name_);
  // The division drops a partial page at the end: 10000 bytes in pages of 4096 count as 2. The cap
  // of 0x1000000 pages keeps the highest page number at 0xFFFFFF.
  page_count_ = static_cast<uint32_t>(
      std::min<uint64_t>(size / header_.format->page_size, 0xFFFFFF + 1ull));
  stored_count_ = page_count_;
}

Page& Page::operator=(const Page& other) {
  // Without this return, assign would read from the same vector it is overwriting.
  if (this == &other) return *this;
  number = other.number;
  const std::span<const uint8_t> from = other.data();
  bytes.assign(from.begin(), from.end());
  what = other.what;
  file = other.file;
  in_place = {};
  keep.reset();
  return *this;
}

std::string Page::Name() const {
  if (!what.empty() || !file) return what.empty() ? "a page" : what;
  return "page " + std::to_string(number) + " of " + *file;
}

std::shared_ptr<const Page> Pager::Read(uint32_t number) const { return Fetch(number, false); }

std::shared_ptr<const Page> Pager::ReadInPlace(uint32_t number) const { return Fetch(number, true); }

std::shared_ptr<const Page> Pager::Fetch(uint32_t number, bool in_place) const {
  // The count includes new pages that a group holds or a dry run keeps, so those can be read
  // before the file has grown.
  if (number >= page_count_) {
    Corrupt("a reference to page " + std::to_string(number) + " lies past the end of the file (" +
            std::to_string(page_count_) + " pages)");
  }
  // A page of the pool that nobody holds any more is reused: a scan reads
  // thousands of pages and keeps one or two at a time.
  std::shared_ptr<Page> page;
  for (std::shared_ptr<Page>& spare : pool_) {
    // A count of 1 means that only the pool still owns the page. Its contents are then overwritten
    // for another page number, so a caller must hold the shared pointer for as long as it uses the
    // page or a view of it.
    if (spare && spare.use_count() == 1) {
      page = spare;
      break;
    }
  }
  if (!page) {
    page = std::make_shared<Page>();
    // With no spare, the slots are replaced in turn, the ninth new page landing in slot 0 again.
    // The page pushed out lives on with its holders but is no longer reused.
    pool_[next_spare_++ % pool_.size()] = page;
  }
  page->number = number;
  page->what.clear();  // named on demand
  page->file = &name_;
  // Page::data() prefers in_place whenever keep is set, so a reused page must lose both or it
  // would show its former bytes.
  page->in_place = {};
  page->keep.reset();
  // A group's pages are newer than those kept in memory, which are newer
  // than the file's.
  if (!held_.empty() || !kept_.empty()) {
    for (const std::map<uint32_t, Page>* newer : {&held_, &kept_}) {
      auto held = newer->find(number);
      if (held != newer->end()) {
        // Held and kept pages are stored decoded, so they return without passing through
        // DecodePage.
        page->bytes = held->second.bytes;
        return page;
      }
    }
  }
  const uint32_t size = header_.format->page_size;
  const uint64_t offset = static_cast<uint64_t>(number) * size;
  // Encoded pages are decoded into a copy; page 0 is never encoded.
  if (in_place && (header_.database_key == 0 || number == 0)) {
    // When the source gives no view, the read falls through to the ordinary copy below.
    if (std::shared_ptr<const uint8_t> at = source_->View(offset, size)) {
      page->bytes.clear();
      page->in_place = std::span<const uint8_t>(at.get(), size);
      page->keep = std::move(at);
      return page;
    }
  }
  page->bytes.resize(size);
  try {
    source_->Read(offset, page->bytes);
  } catch (...) {
    page->bytes.clear();
    throw;
  }
  DecodePage(header_.database_key, number, page->bytes);
  return page;
}

void Pager::CheckType(const Page& page, uint8_t type, const char* role) const {
  const uint8_t actual = page.data()[0];
  if (actual != type) {
    Corrupt(std::string(role) + " page " + std::to_string(page.number) + " has type " +
            std::to_string(actual) + ", expected " + std::to_string(type));
  }
}

std::shared_ptr<const Page> Pager::ReadTyped(uint32_t number, uint8_t type,
                                             const char* role) const {
  auto page = Read(number);
  CheckType(*page, type, role);
  return page;
}

std::shared_ptr<const Page> Pager::ReadTypedInPlace(uint32_t number, uint8_t type,
                                                    const char* role) const {
  auto page = ReadInPlace(number);
  CheckType(*page, type, role);
  return page;
}

void Pager::Commit(const std::vector<const Page*>& pages) {
  const uint32_t size = header_.format->page_size;
  std::vector<const Page*> sorted(pages);
  std::sort(sorted.begin(), sorted.end(),
            [](const Page* a, const Page* b) { return a->number < b->number; });
  uint32_t next_new = page_count_;
  // Sorting puts duplicates side by side and lets one pass find gaps. With 10 pages, a commit of
  // 3, 10 and 11 passes and ends with next_new at 12; 3 and 11 is refused, because 10 was
  // expected. The size test also refuses a page read in place, whose bytes are empty, until it is
  // copied.
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Page& p = *sorted[i];
    const bool duplicate = i > 0 && sorted[i - 1]->number == p.number;
    const bool gap = p.number >= page_count_ && p.number != next_new;
    if (p.bytes.size() != size || duplicate || gap) {
      throw Error(ErrorCode::kInvalidOperation, "A write of page " + std::to_string(p.number) +
                                                    " of '" + name_ + "' was refused.");
    }
    if (p.number >= page_count_) ++next_new;
  }
  if (grouping_ || in_memory_) {
    if (!grouping_) {
      // This runs before anything is stored, so a predicted failure leaves the kept pages and both
      // counts unchanged.
      PredictStored(sorted);
      kept_count_ = next_new;
    }
    std::map<uint32_t, Page>& into = grouping_ ? held_ : kept_;
    for (const Page* p : sorted) {
      // A later commit of the same page replaces the earlier bytes, so a group writes each page
      // once, in its last state.
      Page& held = into[p->number];
      held.number = p->number;
      held.bytes = p->bytes;
    }
    page_count_ = next_new;
    return;
  }
  WriteStored(sorted);
}

void Pager::BeginGroup() { grouping_ = true; }

void Pager::WriteGroup() {
  // The group is ended and emptied before anything can throw, so a failure below cannot leave its
  // pages visible to later reads.
  grouping_ = false;
  std::map<uint32_t, Page> held;
  held.swap(held_);
  if (held.empty()) return;
  std::vector<const Page*> sorted;
  sorted.reserve(held.size());
  // The map iterates by page number, which gives the order that PredictStored and WriteStored
  // require.
  for (const auto& [number, page] : held) sorted.push_back(&page);
  if (in_memory_) {
    try {
      PredictStored(sorted);
    } catch (...) {
      // Commits in the group had already raised the count, so it returns to what the earlier kept
      // commits reached.
      page_count_ = kept_count_;
      throw;
    }
    kept_count_ = page_count_;
    for (auto& [number, page] : held) kept_[number] = std::move(page);
    return;
  }
  WriteStored(sorted);
}

void Pager::PredictStored(const std::vector<const Page*>& sorted) {
  const uint32_t size = header_.format->page_size;
  uint64_t existing = 0;
  // Counting starts from the kept pages, not the file's. With 10 kept, pages 3, 10 and 11 give one
  // existing page and a count of 12.
  uint64_t count_after = kept_count_;
  for (const Page* p : sorted) {
    if (p->number < kept_count_) {
      ++existing;
    } else {
      ++count_after;
    }
  }
  const uint64_t size_after = std::max<uint64_t>(source_->Size(), count_after * size);
  PredictCommit(*source_, name_, size, existing, size_after, !folder_probed_);
  // Reached only when the prediction passed, so a failed probe is tried again at the next commit.
  folder_probed_ = true;
}

// `sorted`: checked, in page order, new pages following on from the end of
// the file itself.
void Pager::WriteStored(const std::vector<const Page*>& sorted) {
  const uint32_t size = header_.format->page_size;
  uint32_t next_new = stored_count_;
  for (const Page* p : sorted) {
    if (p->number >= stored_count_) ++next_new;
  }
  // The stored bytes of every page before the change (existing pages as
  // they are now) and after it (encoded).
  JournalContents before;
  before.page_size = size;
  before.page_count = stored_count_;
  before.file_size = source_->Size();
  std::vector<JournalPage> after;
  after.reserve(sorted.size());
  for (const Page* p : sorted) {
    // Encoding works on this copy, because the caller's page must stay decoded.
    JournalPage& a = after.emplace_back(JournalPage{p->number, p->bytes});
    DecodePage(header_.database_key, p->number, a.stored);  // RC4 encodes and decodes alike
    if (p->number < stored_count_) {
      JournalPage& j = before.pages.emplace_back();
      j.number = p->number;
      j.stored.resize(size);
      // Reads the source directly, not through Fetch, which would decode the page; the journal
      // needs the bytes exactly as stored.
      source_->Read(static_cast<uint64_t>(p->number) * size, j.stored);
    }
  }
  try {
    // The stored count moves only in the callback, once the pages are written, so an error before
    // that leaves it at the old size and one after it at the new.
    CommitUnderJournal(*source_, name_, before, after, [&] { stored_count_ = next_new; }, fs_,
                       &last_failure_kept_);
  } catch (...) {
    // Either way the visible count follows the stored one, which also discards the growth a group
    // had added.
    page_count_ = stored_count_;
    throw;
  }
  page_count_ = stored_count_;
}

void Pager::Corrupt(const std::string& detail) const {
  // Bytes that another program cut off are no damage: say what happened.
  source_->CheckNotCutShort();
  throw Error(ErrorCode::kCorrupt, "Damaged database '" + name_ + "': " + detail + ".");
}

}  // namespace layoutfile
