// The rollback journal: its bytes, a commit under it, and recovery at open.
#include "layoutfile/pager/journal.h"

#include <algorithm>

#include "layoutfile/error.h"
#include "layoutfile/os/disk_space.h"
#include "layoutfile/os/side_file.h"
#include "layoutfile/pager/jet_format.h"
#include "layoutfile/util/byte_view.h"
#include "layoutfile/util/crc32.h"

namespace layoutfile {
namespace {

// Appends v to the end of out. The checksum calls below rely on their argument being computed
// before this resize, so that a checksum covers just the bytes in front of it.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  StoreU32(out.data() + out.size() - 4, v);
}

std::string NeedsRecovery(const std::string& path, const std::string& why) {
  return "'" + path + "' needs recovery: a change to it was interrupted, and '" +
         JournalPath(path) + "' holds what puts it back. " + why;
}

// Plays a complete journal back into the file, or drops a torn one. The
// caller holds the write lock. True when pages were put back.
bool Recover(ByteSource& file, const std::string& path, FileSystem& fs) {
  const std::string jpath = JournalPath(path);
  // A journal never holds more than every page of the largest file twice over.
  constexpr uint64_t kMaxJournal = 2ull * (0xFFFFFFull + 1) * (kJet4.page_size + 8);
  std::optional<std::vector<uint8_t>> bytes = side_file::ReadAll(jpath, kMaxJournal, fs);
  // Having no journal is a normal outcome here, not an error; the file is left as it is.
  if (!bytes) return false;  // the writer finished while we waited for the lock
  // The journal is checked in full before the file is touched. A torn one means that no page was
  // changed yet, because the journal is flushed before the first page write, so it is enough to
  // delete it.
  const std::optional<JournalContents> contents = DecodeJournal(*bytes);
  try {
    if (contents) {
      for (const JournalPage& p : contents->pages) {
        file.Write(static_cast<uint64_t>(p.number) * contents->page_size, p.stored);
      }
      // Cuts off pages that the interrupted change had appended; the records hold only pages that
      // existed before it.
      if (file.Size() > contents->file_size) file.Truncate(contents->file_size);
      file.Sync();
    }
    // Must follow the flush above. If the system stops in between, the journal is still there and
    // playing it again writes the same bytes.
    side_file::RemoveDurable(jpath, fs);
    return contents.has_value();
  } catch (const Error& e) {
    // Whether the journal still exists tells a failed restore or removal from a removal that
    // merely was not flushed.
    if (!fs.Exists(jpath)) {
      // Put back and the journal removed; only the flush of the removal
      // failed. Should the journal come back, it is played again, to the
      // same end.
      throw Error(e.code(), "'" + path + "' was put back as it was before an interrupted change, "
                            "but the removal of '" + jpath + "' could not be flushed to the disk (" +
                            e.text() + "); open it again.");
    }
    throw Error(ErrorCode::kReadOnly,
                NeedsRecovery(path, "Putting it back failed (" + e.text() +
                                        "); open it again with write access to the file and its "
                                        "folder."));
  }
}

}  // namespace

std::string JournalPath(const std::string& file) { return file + std::string(journal::kSuffix); }

// Must agree with the bytes EncodeJournal produces, as PredictCommit uses it to work out the disk
// space before a journal exists.
uint64_t JournalSize(uint32_t page_size, uint64_t pages_before) {
  return journal::kHeaderSize + pages_before * (page_size + journal::kRecordOverhead) +
         journal::kTrailerSize;
}

// Lays out the magic, page size, page count, file size (low half first) and record count, then a
// checksum of these. The records follow, then a checksum over everything so far and the end mark.
// DecodeJournal reads the same order, so the two must change together.
std::vector<uint8_t> EncodeJournal(const JournalContents& c) {
  std::vector<uint8_t> out;
  size_t records = 0;
  for (const JournalPage& p : c.pages) records += p.stored.size() + journal::kRecordOverhead;
  out.reserve(journal::kHeaderSize + records + journal::kTrailerSize);
  out.assign(journal::kMagic.begin(), journal::kMagic.end());
  PutU32(out, c.page_size);
  PutU32(out, c.page_count);
  PutU32(out, static_cast<uint32_t>(c.file_size));
  PutU32(out, static_cast<uint32_t>(c.file_size >> 32));
  PutU32(out, static_cast<uint32_t>(c.pages.size()));
  PutU32(out, Crc32(out.data(), out.size()));
  for (const JournalPage& p : c.pages) {
    // Each record's checksum covers its page number as well as its bytes, so a page cannot be
    // restored to a wrong place unnoticed.
    const size_t start = out.size();
    PutU32(out, p.number);
    out.insert(out.end(), p.stored.begin(), p.stored.end());
    PutU32(out, Crc32(out.data() + start, out.size() - start));
  }
  PutU32(out, Crc32(out.data(), out.size()));
  out.insert(out.end(), journal::kEndMark.begin(), journal::kEndMark.end());
  return out;
}

// Gives nullopt for a journal that is torn or damaged in some way, and never a partial list of
// pages.
std::optional<JournalContents> DecodeJournal(const std::vector<uint8_t>& in) {
  using namespace journal;
  // The size test stands first so that the fixed header and trailer reads stay inside the buffer.
  if (in.size() < kHeaderSize + kTrailerSize ||
      !std::equal(kMagic.begin(), kMagic.end(), in.begin()) ||
      LoadU32(in.data() + kHeaderCrcAt) != Crc32(in.data(), kHeaderCrcAt)) {
    return std::nullopt;
  }
  JournalContents c;
  c.page_size = LoadU32(in.data() + kPageSizeAt);
  c.page_count = LoadU32(in.data() + kPageCountAt);
  c.file_size = LoadU32(in.data() + kFileSizeAt) |
                static_cast<uint64_t>(LoadU32(in.data() + kFileSizeAt + 4)) << 32;
  // Held in 64 bits so that the size computed from a large record count cannot wrap and match by
  // accident.
  const uint64_t records = LoadU32(in.data() + kRecordCountAt);
  if ((c.page_size != kJet3.page_size && c.page_size != kJet4.page_size) ||
      in.size() != kHeaderSize + records * (c.page_size + kRecordOverhead) + kTrailerSize) {
    return std::nullopt;
  }
  // The trailer starts here: four checksum bytes, then the end mark at body + 4.
  const size_t body = in.size() - kTrailerSize;
  if (!std::equal(kEndMark.begin(), kEndMark.end(), in.begin() + body + 4) ||
      LoadU32(in.data() + body) != Crc32(in.data(), body)) {
    return std::nullopt;
  }
  // The exact size match above keeps each record in bounds. With 4096-byte pages, the checksum
  // lies 4100 bytes into the record and covers those 4100 bytes.
  for (size_t at = kHeaderSize; at < body; at += c.page_size + kRecordOverhead) {
    if (LoadU32(in.data() + at + 4 + c.page_size) != Crc32(in.data() + at, 4 + c.page_size)) {
      return std::nullopt;
    }
    JournalPage p;
    p.number = LoadU32(in.data() + at);
    // A page the file did not have before the change cannot be restored.
    if (p.number >= c.page_count) return std::nullopt;
    p.stored.assign(in.begin() + at + 4, in.begin() + at + 4 + c.page_size);
    c.pages.push_back(std::move(p));
  }
  return c;
}

// The change becomes final when the journal is removed, not when the pages are written: as long as
// a complete journal exists, the next open undoes the change. `before` must therefore hold the old
// bytes of each existing page that `after` overwrites. Both lists carry pages in stored form, and
// nothing is encoded here.
void CommitUnderJournal(ByteSource& file, const std::string& name, const JournalContents& before,
                        const std::vector<JournalPage>& after,
                        const std::function<void()>& written, FileSystem& fs, bool* kept) {
  if (kept) *kept = false;
  // Widened to 64 bits for the offsets below: page 1048576 times 4096 is 4294967296, which would
  // wrap to 0 in 32 bits.
  const uint64_t size = before.page_size;
  // A file gets its journal, flushed, before its first byte changes.
  const std::string file_path = file.FilePath();
  // A source without a file path gets no journal; for it, only the restore in the handler below
  // undoes a failed write.
  const std::string journal = file_path.empty() ? std::string() : JournalPath(file_path);
  if (!journal.empty()) {
    try {
      side_file::CreateDurable(journal, EncodeJournal(before), fs);
    } catch (const Error& e) {
      throw Error(e.code(), "Cannot write '" + name + "': its journal could not be written (" +
                                e.text() + ").");
    }
  }
  try {
    for (const JournalPage& p : after) file.Write(p.number * size, p.stored);
    file.Sync();
  } catch (const Error& e) {
    // Put the old pages back at once; the journal stays until that is done.
    try {
      // Same order as in Recover: old pages, old length, flush, and only then the journal's
      // removal. If a step fails, the journal remains for the next open.
      for (const JournalPage& j : before.pages) file.Write(j.number * size, j.stored);
      file.Truncate(before.file_size);
      file.Sync();
      if (!journal.empty()) side_file::RemoveDurable(journal, fs);
    } catch (const Error&) {
      throw Error(e.code(), e.text() + " Putting the old pages back failed too: the next open of "
                                       "the file restores them from '" + journal + "'.");
    }
    throw;
  }
  // Runs once the new pages are flushed and before the journal goes, so the caller is told even if
  // the removal then fails. An exception from it would skip the removal and leave the journal in
  // place.
  written();
  if (!journal.empty()) {
    try {
      side_file::RemoveDurable(journal, fs);
    } catch (const Error& e) {
      // The next open would undo the change: say so rather than report success.
      if (fs.Exists(journal)) {
        throw Error(e.code(), "The change to '" + name + "' was written, but its journal could "
                                  "not be removed (" + e.text() + "); the next open undoes it.");
      }
      // Removed, but not known to be on the disk: the change stands unless
      // the system stops before the folder gets there.
      if (kept) *kept = true;
      throw Error(e.code(), "The change to '" + name + "' was written and its journal removed, "
                                "but the removal could not be flushed to the disk (" + e.text() +
                                "); should the system stop before it gets there, the next open "
                                "undoes the change.");
    }
  }
}

namespace {

// Rounds up to whole blocks: 4097 bytes in 4096-byte blocks take 2. `block` must not be 0.
uint64_t BlocksFor(uint64_t bytes, uint64_t block) { return (bytes + block - 1) / block; }

// Free space is rounded down and needed space up, so a narrow shortage still shows: 10239 bytes
// free reads as 9 KiB, 10241 needed as 11 KiB.
std::string KiB(uint64_t bytes, bool round_up) {
  return std::to_string((bytes + (round_up ? 1023 : 0)) / 1024) + " KiB";
}

}  // namespace

// Reports a commit that cannot succeed before anything is written. It reserves nothing, so
// CommitUnderJournal can still run out of space later.
void PredictCommit(const ByteSource& file, const std::string& name, uint32_t page_size,
                   uint64_t pages_before, uint64_t size_after, bool probe_folder) {
  const std::string path = file.FilePath();
  if (path.empty()) return;
  if (probe_folder) {
    const std::string probe = path + std::string(journal::kProbeSuffix);
    if (const std::optional<std::string> why = disk_space::CannotCreate(probe)) {
      throw Error(ErrorCode::kIoError, "Cannot write '" + name + "': its journal '" +
                                           JournalPath(path) + "' could not be created (" +
                                           *why + ").");
    }
  }
  const std::optional<disk_space::Room> room = disk_space::RoomBeside(path);
  // With the free space unknown, the commit is allowed to go ahead and find out for itself.
  if (!room) return;
  // The journal is whole on the disk while the file grows.
  const uint64_t block = room->block;
  const uint64_t size_now = file.Size();
  // Counts newly occupied blocks, not bytes: growing from 6144 to 8192 bytes with 4096-byte blocks
  // costs none. The comparison keeps the unsigned subtraction from wrapping when the file does not
  // grow.
  const uint64_t growth = size_after > size_now
                              ? BlocksFor(size_after, block) - BlocksFor(size_now, block)
                              : 0;
  const uint64_t need = (BlocksFor(JournalSize(page_size, pages_before), block) + growth) * block;
  if (need > room->free_bytes) {
    throw Error(ErrorCode::kIoError,
                "Cannot write '" + name + "': its disk has " + KiB(room->free_bytes, false) +
                    " free, and the change needs " + KiB(need, true) +
                    " (its journal and the pages the file would grow by).");
  }
}

std::unique_ptr<ByteSource> OpenRecoveredFile(const std::string& path, bool writable,
                                              bool* rolled_back, FileSystem& fs) {
  if (rolled_back) *rolled_back = false;
  std::unique_ptr<ByteSource> source = fs.OpenFile(path, writable);
  // Looked up only after the file is open. Without a journal there is nothing to undo, and the
  // source is returned as opened.
  if (!side_file::Exists(JournalPath(path), fs)) return source;
  if (writable) {
    const bool put_back = Recover(*source, path, fs);
    if (rolled_back) *rolled_back = put_back;
    return source;
  }
  // Recovery has to write, so the read-only source is closed first and the file reopened for
  // writing.
  source.reset();
  std::unique_ptr<ByteSource> writer;
  try {
    writer = fs.OpenFile(path, true);
  } catch (const Error& e) {
    // Another program has the file open, so the journal may belong to a change still in progress
    // and must not be played back.
    if (e.code() == ErrorCode::kFileInUse) {
      throw Error(ErrorCode::kFileInUse, "'" + path +
                                             "' is being changed by another program right now; "
                                             "open it again once that is done.");
    }
    throw Error(ErrorCode::kReadOnly,
                NeedsRecovery(path, "It cannot be opened for writing (" + e.text() +
                                        "); open it once with write access to the file and its "
                                        "folder."));
  }
  const bool put_back = Recover(*writer, path, fs);
  if (rolled_back) *rolled_back = put_back;
  // The writer is closed before the file is opened again, so the caller gets the read-only source
  // it asked for.
  writer.reset();
  return fs.OpenFile(path, false);
}

}  // namespace layoutfile
