// A file system that fails one chosen operation of a write, for tests: it
// counts every operation that changes a file (the database's writes,
// flushes and cuts, a side file's create, writes and flush, a removal, a
// folder's flush) and makes the Nth fail, as a disk that is full, breaks or
// loses power would. Reads pass through and are not counted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layoutfile/os/file_system.h"

namespace layoutfile {

enum class Fault {
  kIoError,     // the operation fails (EIO) and changes nothing; later ones succeed
  kNoSpace,     // the same with ENOSPC
  kShortWrite,  // a write writes the first half of its bytes, then fails (ENOSPC)
  kBadDisk,     // this and every later operation fail (EIO) and change nothing
  kCrash,       // the process stops here: this and every later operation change
                // nothing, as though killed
  kPowerLoss,   // kCrash, and what was not flushed is lost too: the database's
                // writes since its last flush, a side file's bytes since its
                // flush, folder entries made or removed since the folder's flush
};

const char* FaultName(Fault fault);

class FaultyFileSystem : public FileSystem {
 public:
  static constexpr uint64_t kNever = ~uint64_t{0};

  // Counts only until FailAt is called. `real` must outlive this. Flushes
  // are counted and their promise modelled (kPowerLoss), never passed on:
  // a test's files need not outlast a real power cut, and a sweep of
  // thousands of runs would spend its time in them.
  explicit FaultyFileSystem(FileSystem& real = RealFileSystem());
  ~FaultyFileSystem() override;

  // The operation numbered `n` (0 is the first counted from construction)
  // fails as `fault`.
  void FailAt(uint64_t n, Fault fault);
  // Operations counted so far, the failed one included.
  uint64_t operations() const;
  // Whether the chosen operation was reached, and what it was.
  bool failed() const;
  const std::string& failed_op() const;

  std::unique_ptr<ByteSource> OpenFile(const std::string& path, bool writable) override;
  bool Exists(const std::string& path) override;
  std::unique_ptr<NewFile> Create(const std::string& path) override;
  std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, uint64_t max_size) override;
  bool Remove(const std::string& path) override;
  void SyncFolderOf(const std::string& path) override;

  struct State;  // shared with the files handed out, which may outlive a call

 private:
  std::shared_ptr<State> state_;
};

}  // namespace layoutfile
