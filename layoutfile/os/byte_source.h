// Where the database bytes come from: a file or a buffer in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace layoutfile {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly out.size() bytes at offset or throws.
  virtual void Read(uint64_t offset, std::span<uint8_t> out) const = 0;
  // The `len` bytes at offset in memory of the source's own, held there
  // while the pointer is held; null where they cannot be shown so (Read
  // them instead). Bytes shown again are read from the file afresh first.
  virtual std::shared_ptr<const uint8_t> View(uint64_t offset, size_t len) const {
    (void)offset;
    (void)len;
    return nullptr;
  }
  // Throws if the file is shorter now than when it was opened (another
  // program cut it). A system call: for the way to an error.
  virtual void CheckNotCutShort() const {}
  // Writes at offset, growing the source when the bytes reach past its end;
  // only sources opened for writing accept it.
  virtual void Write(uint64_t offset, std::span<const uint8_t> data) = 0;
  // Cuts the source to `size` bytes (no larger than it is).
  virtual void Truncate(uint64_t size) = 0;
  // Makes written bytes durable.
  virtual void Sync() = 0;
  virtual bool writable() const = 0;
  // The file's path, for the journal beside it; empty for memory.
  virtual std::string FilePath() const = 0;
};

// Opens a file (file_source_posix.cpp, file_source_windows.cpp). With `writable` the file is opened for reading and writing
// and an advisory write lock is taken; otherwise it is opened read-only.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, bool writable);

// Throws what OpenFileSource(path, true) would refuse the file for
// (kReadOnly, kFileInUse), found without opening it for writing or taking
// its lock. Other failures are left to the open that follows.
void ProbeWritableOpen(const std::string& path);
// The refusal of a path that names a folder where a file is expected.
[[noreturn]] void RefuseFolder(const std::string& path);

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, const std::string& name);

}  // namespace layoutfile
