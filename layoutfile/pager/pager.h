// Reads (and, for the write side, writes) whole pages, decoding encoded ones.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "layoutfile/os/byte_source.h"
#include "layoutfile/os/file_system.h"
#include "layoutfile/util/byte_view.h"
#include "layoutfile/pager/header.h"

namespace layoutfile {

// A decoded page and a checked view of it. A page read in place
// (Pager::ReadInPlace) shows its bytes where the source read them, kept
// there while the page is held, and leaves `bytes` empty; a copy of any
// page holds its bytes in `bytes`, to change them.
struct Page {
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  // Names the page in messages; when empty, "page N of FILE" is made from
  // `file` once a message needs it.
  std::string what;
  const std::string* file = nullptr;
  std::span<const uint8_t> in_place;  // the bytes where the source holds them, or empty
  std::shared_ptr<const void> keep;   // keeps them there

  Page() = default;
  Page(const Page& other) { *this = other; }
  Page(Page&&) = default;
  Page& operator=(const Page& other);
  Page& operator=(Page&&) = default;

  std::span<const uint8_t> data() const { return keep ? in_place : std::span<const uint8_t>(bytes); }
  ByteView view() const { return ViewOf(data()); }
  // A view of some of the page's bytes that names the page in messages.
  ByteView ViewOf(std::span<const uint8_t> part) const { return ByteView(part, this, &NameOf); }
  std::string Name() const;

 private:
  static std::string NameOf(const void* page) { return static_cast<const Page*>(page)->Name(); }
};

// Decodes (and, the same operation, encodes) a page of a file whose database
// key is not 0: RC4 with the key XOR the page number. Page 0 is never encoded.
void DecodePage(uint32_t database_key, uint32_t page_number, std::span<uint8_t> page);

class Pager {
 public:
  // `fs`: where the journal of a commit is made, the file system the
  // source came from.
  Pager(std::unique_ptr<ByteSource> source, const std::string& name,
        FileSystem& fs = RealFileSystem());

  const Header& header() const { return header_; }
  const FormatConstants& format() const { return *header_.format; }
  const std::string& name() const { return name_; }
  uint32_t page_count() const { return page_count_; }
  // Whether commits are taken: the source can be written, or they are kept
  // in memory.
  bool writable() const { return in_memory_ || source_->writable(); }

  // The decoded page; throws kCorrupt if it lies outside the file.
  std::shared_ptr<const Page> Read(uint32_t number) const;
  // Like Read, but also checks the page type byte.
  std::shared_ptr<const Page> ReadTyped(uint32_t number, uint8_t type, const char* role) const;
  // Read and ReadTyped without a copy where the page needs no decoding: its
  // bytes stay in the block the source read them into (Page::in_place). For
  // pages that are only looked at; a copy of the page is an ordinary one.
  std::shared_ptr<const Page> ReadInPlace(uint32_t number) const;
  std::shared_ptr<const Page> ReadTypedInPlace(uint32_t number, uint8_t type,
                                               const char* role) const;

  // Writes whole decoded pages as one change and makes it durable. A page
  // numbered page_count() or above extends the file; new pages must follow
  // on from the current end without a gap. A file source is changed under a
  // rollback journal (journal.h): after a crash at any moment the next open
  // finds every page as it was or all of them changed. On a failure the old
  // pages are put back before the error is rethrown.
  //
  // Inside a group the pages are held in memory instead: reads see them at
  // once, and WriteGroup writes everything the group holds as one commit.
  void Commit(const std::vector<const Page*>& pages);

  // Groups the commits that follow, so that a run of changes costs the
  // journal's flushes once rather than once per change. Each commit stays
  // whole: a crash before WriteGroup leaves every page as it was before the
  // group, a crash after it every page changed.
  void BeginGroup();
  // Writes what the group holds as one durable commit and ends the group.
  // On a failure the held pages are dropped, so the file and every later
  // read are as before the group, and the error is rethrown.
  void WriteGroup();
  bool grouping() const { return grouping_; }
  // Pages the group holds, changed or new.
  size_t held_pages() const { return held_.size(); }

  // For a dry run: from now on every commit, and every group once written,
  // is kept in memory for the life of the pager instead of reaching the
  // source, and later reads see it. The file is never written, so a run
  // meets every refusal a real one would and leaves no trace. Each commit
  // kept so first meets what would stop it reaching the file (no journal
  // beside it, no room on the disk: PredictCommit) and fails as the real
  // one would, its pages dropped.
  void KeepCommitsInMemory() {
    in_memory_ = true;
    kept_count_ = page_count_;
  }
  // Pages kept so (KeepCommitsInMemory), changed or new.
  size_t kept_pages() const { return kept_.size(); }

  // Whether the last Commit or WriteGroup that failed left its change in
  // the file all the same, for good: its journal was removed and only the
  // flush of the removal failed (CommitUnderJournal). Its error says so.
  bool last_failure_kept_change() const { return last_failure_kept_; }

  [[noreturn]] void Corrupt(const std::string& detail) const;

 private:
  std::shared_ptr<const Page> Fetch(uint32_t number, bool in_place) const;
  void CheckType(const Page& page, uint8_t type, const char* role) const;
  // Writes checked pages, sorted, under the journal; afterwards reads see
  // what the file holds.
  void WriteStored(const std::vector<const Page*>& sorted);
  // A dry run's commit of checked, sorted pages: throws what the real one
  // would fail with before it wrote a byte.
  void PredictStored(const std::vector<const Page*>& sorted);

  std::unique_ptr<ByteSource> source_;
  FileSystem& fs_;
  std::string name_;
  Header header_;
  uint32_t page_count_ = 0;   // with the pages a group holds
  uint32_t stored_count_ = 0;  // in the file itself
  bool grouping_ = false;
  std::map<uint32_t, Page> held_;
  bool in_memory_ = false;
  bool last_failure_kept_ = false;
  std::map<uint32_t, Page> kept_;  // commits kept in memory, newest bytes
  uint32_t kept_count_ = 0;        // the file's pages with the kept commits, as a real run's
  bool folder_probed_ = false;     // a journal could be created beside the file
  // Pages handed out lately, for reuse once their holders let go.
  mutable std::array<std::shared_ptr<Page>, 8> pool_;
  mutable size_t next_spare_ = 0;
};

}  // namespace layoutfile
