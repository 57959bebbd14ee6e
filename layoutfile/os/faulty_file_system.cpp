// The failing file system: one counter for every changing operation, the
// files it hands out wrapped to go through it, and a record of what a
// power cut would take back.
#include "layoutfile/os/faulty_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "layoutfile/error.h"

namespace layoutfile {

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kIoError: return "I/O error";
    case Fault::kNoSpace: return "disk full";
    case Fault::kShortWrite: return "short write";
    case Fault::kBadDisk: return "bad disk";
    case Fault::kCrash: return "crash";
    case Fault::kPowerLoss: return "power loss";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

namespace {

namespace fs = std::filesystem;

// A bare file name gives an empty string, so files named without a folder count as sharing one.
std::string FolderOf(const std::string& path) {
  return fs::path(path).parent_path().lexically_normal().string();
}

// What a power cut takes back of one file: its bytes as they were at its
// last flush, restored newest change first.
struct Undo {
  uint64_t offset = 0;
  std::vector<uint8_t> old_bytes;  // what lay at offset before the change
  // Going back to this length drops what a write appended and makes room again for what a cut
  // removed.
  uint64_t old_size = 0;
};

void PutBack(const std::string& path, const std::vector<Undo>& undo) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  // Each entry holds the bytes as the changes before it left them, so only the reverse order ends
  // at the flushed state. If A was overwritten by B and then by C, the entries hold A and B;
  // putting back B and then A leaves A.
  for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
    fs::resize_file(path, u->old_size, ec);
    // A write that began at the end of the file replaced nothing, and the resize has already
    // undone it.
    if (u->old_bytes.empty()) continue;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(u->offset));
    f.write(reinterpret_cast<const char*>(u->old_bytes.data()),
            static_cast<std::streamsize>(u->old_bytes.size()));
  }
}

}  // namespace

// Shared by the file system and the files it hands out, so a single count numbers the operations
// of them all.
struct FaultyFileSystem::State {
  explicit State(FileSystem& r) : real(r) {}

  FileSystem& real;
  uint64_t count = 0;
  // Compared with the count before it is raised, so 0 means the first changing operation.
  uint64_t fail_at = kNever;
  Fault fault = Fault::kIoError;
  std::string failed_op;
  bool dead = false;  // nothing changes any more

  // Not yet flushed, for kPowerLoss.
  std::map<std::string, std::vector<Undo>> unflushed;  // database files' changes
  // A side file only grows by appending, so its flushed length is enough to undo the rest;
  // database files are overwritten in place and need their old bytes.
  std::map<std::string, uint64_t> flushed_size;        // side files: bytes flushed
  std::set<std::string> new_entries;                   // created, folder not flushed
  std::map<std::string, std::vector<uint8_t>> removed;  // removed, folder not flushed

  enum class Go { kAll, kHalf };

  // Counts an operation; throws when it is to fail, else says how much of
  // it to do (kHalf only for a write).
  Go Step(const char* verb, const std::string& path, const std::string& what,
          bool write = false) {
    const uint64_t n = count++;
    // Once dead, later operations fail as well, but failed_op keeps naming the one that began it.
    if (dead) Fail(verb, path, EIO);
    // The count passes fail_at only once, so the faults that do not set dead hit a single
    // operation and later ones succeed.
    if (n != fail_at) return Go::kAll;
    failed_op = what;
    switch (fault) {
      case Fault::kIoError: Fail(verb, path, EIO);
      case Fault::kNoSpace: Fail(verb, path, ENOSPC);
      // Only a write can be done by half; other operations fail here as on a full disk.
      case Fault::kShortWrite:
        if (write) return Go::kHalf;
        Fail(verb, path, ENOSPC);
      case Fault::kBadDisk:
      // Both faults stop further changes and leave in place what was already written, flushed or
      // not.
      case Fault::kCrash: dead = true; Fail(verb, path, EIO);
      case Fault::kPowerLoss:
        dead = true;
        LoseWhatWasNotFlushed();
        Fail(verb, path, EIO);
    }
    return Go::kAll;
  }

  // The cases in Step have no break and rely on this function not returning.
  [[noreturn]] static void Fail(const char* verb, const std::string& path, int err) {
    throw Error(ErrorCode::kIoError,
                std::string("Cannot ") + verb + " '" + path + "': " + std::strerror(err) + ".");
  }

  // New entries are deleted before removed files are restored, and the order matters. A file that
  // was removed and then created again under the same name is in both records; restoring first
  // would delete the old file along with the new one. The work goes straight to the disk, so it is
  // not counted as operations.
  void LoseWhatWasNotFlushed() {
    std::error_code ec;
    for (const auto& [path, undo] : unflushed) PutBack(path, undo);
    for (const auto& [path, size] : flushed_size) {
      if (fs::exists(path, ec)) fs::resize_file(path, size, ec);
    }
    for (const std::string& path : new_entries) fs::remove(path, ec);
    for (const auto& [path, bytes] : removed) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
  }

  // A folder flush makes creations and removals lasting, not contents: flushed_size and unflushed
  // keep their entries.
  void FolderFlushed(const std::string& folder) {
    std::erase_if(new_entries, [&](const std::string& p) { return FolderOf(p) == folder; });
    std::erase_if(removed, [&](const auto& r) { return FolderOf(r.first) == folder; });
  }
};

namespace {

using State = FaultyFileSystem::State;

class FaultySource : public ByteSource {
 public:
  // The path comes from the member inner_, as the parameter has been moved from by then; inner_
  // must therefore stay declared before path_.
  FaultySource(std::unique_ptr<ByteSource> inner, std::shared_ptr<State> state)
      : inner_(std::move(inner)), state_(std::move(state)), path_(inner_->FilePath()) {}

  uint64_t Size() const override { return inner_->Size(); }
  void Read(uint64_t offset, std::span<uint8_t> out) const override { inner_->Read(offset, out); }
  std::shared_ptr<const uint8_t> View(uint64_t offset, size_t len) const override {
    return inner_->View(offset, len);
  }
  void CheckNotCutShort() const override { inner_->CheckNotCutShort(); }
  bool writable() const override { return inner_->writable(); }
  std::string FilePath() const override { return inner_->FilePath(); }

  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    // Neither counted nor recorded, so a refused write does not shift the numbers of the
    // operations after it.
    if (!inner_->writable()) return inner_->Write(offset, data);  // refused as ever
    const State::Go go = state_->Step("write", path_,
                                      "write of " + std::to_string(data.size()) + " bytes at " +
                                          std::to_string(offset) + " to '" + path_ + "'",
                                      true);
    // Has to run before the inner write, while the old bytes can still be read.
    Remember(offset, offset + data.size());
    if (go == State::Go::kHalf) {
      // Of 4096 bytes the first 2048 reach the file before the error is thrown.
      inner_->Write(offset, data.first(data.size() / 2));
      State::Fail("write", path_, ENOSPC);
    }
    inner_->Write(offset, data);
  }
  void Truncate(uint64_t size) override {
    if (!inner_->writable()) return inner_->Truncate(size);
    state_->Step("shorten", path_, "cut of '" + path_ + "' to " + std::to_string(size) + " bytes");
    // Saves the tail about to be cut off, so that a power loss can bring it back.
    if (size < inner_->Size()) Remember(size, inner_->Size());
    inner_->Truncate(size);
  }
  void Sync() override {
    if (!inner_->writable()) return;
    // A flush that fails throws here and keeps the undo list, so a power loss still takes those
    // changes back. The inner source is not flushed; what counts as durable is kept in State
    // alone.
    state_->Step("flush", path_, "flush of '" + path_ + "'");
    state_->unflushed.erase(path_);
  }

 private:
  // The bytes [from, to) as they are now, for a power cut to put back.
  void Remember(uint64_t from, uint64_t to) {
    Undo u;
    u.offset = from;
    u.old_size = inner_->Size();
    if (from < u.old_size) {
      // Only bytes inside the old file can be saved. A write over 90 to 120 in a file of 100 bytes
      // keeps the 10 bytes from 90 on, and old_size takes care of the rest.
      u.old_bytes.resize(static_cast<size_t>(std::min(to, u.old_size) - from));
      inner_->Read(from, u.old_bytes);
    }
    state_->unflushed[path_].push_back(std::move(u));
  }

  std::unique_ptr<ByteSource> inner_;
  std::shared_ptr<State> state_;
  std::string path_;
};

class FaultyNewFile : public NewFile {
 public:
  FaultyNewFile(std::unique_ptr<NewFile> inner, std::shared_ptr<State> state, std::string path)
      : inner_(std::move(inner)), state_(std::move(state)), path_(std::move(path)) {}
  void Append(std::span<const uint8_t> data) override {
    const State::Go go = state_->Step(
        "write", path_, "write of " + std::to_string(data.size()) + " bytes to '" + path_ + "'",
        true);
    if (go == State::Go::kHalf) {
      inner_->Append(data.first(data.size() / 2));
      // The half that was written counts too, so size_ stays equal to the file's real length.
      size_ += data.size() / 2;
      State::Fail("write", path_, ENOSPC);
    }
    inner_->Append(data);
    size_ += data.size();
  }
  void Sync() override {
    state_->Step("flush", path_, "flush of '" + path_ + "'");
    // After 512 bytes, a Sync and 100 more bytes, a power loss cuts the file back to 512.
    state_->flushed_size[path_] = size_;
  }

 private:
  std::unique_ptr<NewFile> inner_;
  std::shared_ptr<State> state_;
  std::string path_;
  uint64_t size_ = 0;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& real) : state_(std::make_shared<State>(real)) {}
FaultyFileSystem::~FaultyFileSystem() = default;

// The count is not reset, so `n` is numbered from the creation of this object, and a number
// already passed does not fire.
void FaultyFileSystem::FailAt(uint64_t n, Fault fault) {
  state_->fail_at = n;
  state_->fault = fault;
}
// After a run without a fault, this tells how many values of `n`, from 0 up, are worth failing at.
uint64_t FaultyFileSystem::operations() const { return state_->count; }
bool FaultyFileSystem::failed() const { return !state_->failed_op.empty(); }
const std::string& FaultyFileSystem::failed_op() const { return state_->failed_op; }

std::unique_ptr<ByteSource> FaultyFileSystem::OpenFile(const std::string& path, bool writable) {
  // Opening is not counted, even for writing; only the changes made through the returned source
  // are.
  return std::make_unique<FaultySource>(state_->real.OpenFile(path, writable), state_);
}

bool FaultyFileSystem::Exists(const std::string& path) { return state_->real.Exists(path); }

std::unique_ptr<NewFile> FaultyFileSystem::Create(const std::string& path) {
  // Runs before the real create, so a create that is made to fail leaves no file behind.
  state_->Step("create", path, "create of '" + path + "'");
  std::unique_ptr<NewFile> file = state_->real.Create(path);
  state_->new_entries.insert(path);
  // Nothing is flushed yet: if only the folder is flushed before a power loss, an empty file
  // remains.
  state_->flushed_size[path] = 0;
  return std::make_unique<FaultyNewFile>(std::move(file), state_, path);
}

std::optional<std::vector<uint8_t>> FaultyFileSystem::ReadAll(const std::string& path,
                                                              uint64_t max_size) {
  return state_->real.ReadAll(path, max_size);
}

bool FaultyFileSystem::Remove(const std::string& path) {
  state_->Step("remove", path, "removal of '" + path + "'");
  // A file made since the folder's last flush vanishes with a power cut
  // anyway; one older comes back with what was flushed of it.
  std::optional<std::vector<uint8_t>> bytes;
  // The contents must be read before the real removal. The limit is the largest signed 64-bit
  // number, in effect none.
  if (!state_->new_entries.count(path)) bytes = state_->real.ReadAll(path, ~uint64_t{0} >> 1);
  if (auto flushed = state_->flushed_size.find(path);
      bytes && flushed != state_->flushed_size.end() && flushed->second < bytes->size()) {
    // A file of 600 bytes with 512 of them flushed comes back with 512.
    bytes->resize(static_cast<size_t>(flushed->second));
  }
  const bool was = state_->real.Remove(path);
  state_->new_entries.erase(path);
  state_->flushed_size.erase(path);
  // A file created since the last folder flush has no bytes here, and so stays gone after a power
  // loss.
  if (was && bytes) state_->removed[path] = std::move(*bytes);
  return was;
}

void FaultyFileSystem::SyncFolderOf(const std::string& path) {
  state_->Step("flush the folder of", path, "flush of the folder of '" + path + "'");
  // Reached only when Step did not throw, so a failed folder flush leaves its creations and
  // removals open to a power loss.
  state_->FolderFlushed(FolderOf(path));
}

}  // namespace layoutfile
