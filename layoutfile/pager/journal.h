// The rollback journal that makes one commit all-or-nothing.
//
// Before a commit touches the file, the stored bytes of every existing page
// it changes go to FILE-journal, which is flushed together with its folder.
// Then the file is changed (and grown) and flushed, and the journal removed.
// A crash before the journal is complete leaves the file untouched; a crash
// after that leaves a complete journal, from which the next open puts every
// page back and cuts the file to its old size. The journal is created and
// removed only under the file's write lock, so it always belongs either to
// the one live writer or to a writer that died.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/os/byte_source.h"
#include "layoutfile/os/file_system.h"

namespace layoutfile {

// The journal's bytes (our own format, all integers little-endian): a header, one record per page to be changed
// (page number, its stored bytes before the change, CRC-32 of both), then a
// CRC-32 of everything before it and the end mark.
namespace journal {
inline constexpr std::string_view kSuffix = "-journal";  // FILE-journal
inline constexpr std::array<uint8_t, 8> kMagic = {'K', 'P', 'X', 'J', 'R', 'N', 'L', 1};
// Where the header's fields lie.
inline constexpr uint32_t kPageSizeAt = 8;      // u32
inline constexpr uint32_t kPageCountAt = 12;    // u32, before the change
inline constexpr uint32_t kFileSizeAt = 16;     // u64, before the change
inline constexpr uint32_t kRecordCountAt = 24;  // u32
inline constexpr uint32_t kHeaderCrcAt = 28;    // u32, CRC-32 of bytes 0..27
inline constexpr uint32_t kHeaderSize = 32;
inline constexpr uint32_t kRecordOverhead = 8;  // u32 page number + u32 CRC-32
inline constexpr std::array<uint8_t, 4> kEndMark = {'D', 'O', 'N', 'E'};
inline constexpr uint32_t kTrailerSize = 8;     // u32 CRC-32 + end mark
// A dry run's stand-in for the journal, created and removed at once to see
// that the journal could be: a name of the same length, so that a name too
// long for the folder shows too.
inline constexpr std::string_view kProbeSuffix = "-jprobe~";
static_assert(kProbeSuffix.size() == kSuffix.size());
}  // namespace journal

// A page as stored (encoded where the file encodes pages): in a journal, as
// it was before the change.
struct JournalPage {
  uint32_t number = 0;
  std::vector<uint8_t> stored;
};

struct JournalContents {
  uint32_t page_size = 0;
  uint32_t page_count = 0;  // before the change
  uint64_t file_size = 0;   // before the change
  std::vector<JournalPage> pages;
};

std::string JournalPath(const std::string& file);
// The journal's length for a commit that changes `pages_before` existing pages.
uint64_t JournalSize(uint32_t page_size, uint64_t pages_before);

std::vector<uint8_t> EncodeJournal(const JournalContents& contents);
// The journal's contents, or nullopt when it is torn or incomplete (the
// writer died before it was flushed, so the file was never touched).
std::optional<JournalContents> DecodeJournal(const std::vector<uint8_t>& bytes);

// Writes `after` (stored bytes, in page order) into `file` as one durable
// change: a file source first gets its journal of `before`, flushed; then
// the pages are written and flushed, `written` is called, and the journal
// removed. When writing fails, the old pages are put back (and the file cut
// to its old size) before the error is rethrown. A memory source has no
// journal. `name` names the file in messages; `fs` is where the journal is
// made (the file system `file` came from).
//
// An error after `written` leaves the change in the file for this open. If
// the journal is still there, the error says that the next open undoes the
// change; if only the flush of its removal failed, the change stays (unless
// the system stops before the folder reaches the disk), and `*kept` is set.
void CommitUnderJournal(ByteSource& file, const std::string& name, const JournalContents& before,
                        const std::vector<JournalPage>& after,
                        const std::function<void()>& written, FileSystem& fs = RealFileSystem(),
                        bool* kept = nullptr);

// For a dry run: throws the error with which CommitUnderJournal would fail
// before it changes a byte, as far as that can be told without writing:
// no journal can be created beside the file (when `probe_folder`), or its
// disk lacks room for the journal of `pages_before` existing pages and for
// the file's growth to `size_after` bytes. The number is the real failure's
// (kIoError), the text says what would happen. A memory source passes.
void PredictCommit(const ByteSource& file, const std::string& name, uint32_t page_size,
                   uint64_t pages_before, uint64_t size_after, bool probe_folder);

// Opens the file as OpenFileSource does, first finishing what an interrupted
// commit left: a complete journal is played back (pages restored, the file
// cut to its old size, flushed) and removed; a torn one is removed. Even a
// read-only open does this, taking the write lock for it. Throws kFileInUse
// when another program is changing the file right now, and kReadOnly when
// the file needs recovery but the file or its folder cannot be written.
// `rolled_back`, if given, tells whether a complete journal was played back.
std::unique_ptr<ByteSource> OpenRecoveredFile(const std::string& path, bool writable,
                                              bool* rolled_back = nullptr,
                                              FileSystem& fs = RealFileSystem());

}  // namespace layoutfile
