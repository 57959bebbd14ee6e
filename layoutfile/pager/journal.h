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

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layoutfile/os/byte_source.h"

namespace layoutfile {

struct JournalPage {
  uint32_t number = 0;
  std::vector<uint8_t> stored;  // the page as stored before the change
};

struct JournalContents {
  uint32_t page_size = 0;
  uint32_t page_count = 0;  // before the change
  uint64_t file_size = 0;   // before the change
  std::vector<JournalPage> pages;
};

std::string JournalPath(const std::string& file);

std::vector<uint8_t> EncodeJournal(const JournalContents& contents);
// The journal's contents, or nullopt when it is torn or incomplete (the
// writer died before it was flushed, so the file was never touched).
std::optional<JournalContents> DecodeJournal(const std::vector<uint8_t>& bytes);

// Opens the file as OpenFileSource does, first finishing what an interrupted
// commit left: a complete journal is played back (pages restored, the file
// cut to its old size, flushed) and removed; a torn one is removed. Even a
// read-only open does this, taking the write lock for it. Throws kFileInUse
// when another program is changing the file right now, and kReadOnly when
// the file needs recovery but the file or its folder cannot be written.
// `rolled_back`, if given, tells whether a complete journal was played back.
std::unique_ptr<ByteSource> OpenRecoveredFile(const std::string& path, bool writable,
                                              bool* rolled_back = nullptr);

}  // namespace layoutfile
