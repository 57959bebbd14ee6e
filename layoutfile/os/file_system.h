// Every file operation of a write goes through one of these: the engine's
// own (the real file system) or one a test puts in its place to fail a
// chosen operation (faulty_file_system.h). The database file's writes,
// flushes and cuts go through the source OpenFile returns; the journal's
// create, writes, flush and removal, and the flushes of its folder, through
// the calls below. Side files are composed from them in side_file.h, so
// that what a failure leaves behind is the engine's own doing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layoutfile/os/byte_source.h"

namespace layoutfile {

// A file created by FileSystem::Create, written from its start. Closed
// when destroyed.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // Writes every byte after those before, or throws kIoError.
  virtual void Append(std::span<const uint8_t> data) = 0;
  // Makes the bytes written durable, or throws kIoError.
  virtual void Sync() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The database file, as OpenFileSource opens it.
  virtual std::unique_ptr<ByteSource> OpenFile(const std::string& path, bool writable) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // A new file at `path`, which must not exist yet; kIoError otherwise.
  virtual std::unique_ptr<NewFile> Create(const std::string& path) = 0;
  // The file's bytes, or nullopt when there is no such file. Throws
  // kIoError when it cannot be read, kCorrupt when it is over `max_size`
  // or not a regular file.
  virtual std::optional<std::vector<uint8_t>> ReadAll(const std::string& path,
                                                      uint64_t max_size) = 0;
  // Removes the file; false when there was none. Throws kIoError.
  virtual bool Remove(const std::string& path) = 0;
  // Makes the folder's entry for `path` (created or removed) durable. A
  // no-op where the system keeps folder entries durable itself (NTFS).
  virtual void SyncFolderOf(const std::string& path) = 0;
};

// The operating system's files (real_file_system.cpp).
FileSystem& RealFileSystem();

}  // namespace layoutfile
