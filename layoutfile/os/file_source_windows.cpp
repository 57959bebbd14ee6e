// A file as a byte source on Windows: wide paths, reads and writes at an
// offset, and the write lock (LockFileEx on a range past any data).
#include "layoutfile/os/byte_source.h"

#include <windows.h>

#include <algorithm>

#include "layoutfile/error.h"
#include "layoutfile/os/lock_file.h"
#include "layoutfile/os/windows_text.h"

namespace layoutfile {
namespace {

// Moves `size` bytes at `offset` in pieces that one ReadFile or WriteFile
// takes (a DWORD count; at most 1 GiB each). `step(done, want, at)` moves
// up to `want` bytes at `at`, `done` bytes in, and says how many it moved.
template <typename Step>
void InPieces(uint64_t offset, size_t size, Step step) {
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    done += step(done, want, at);
  }
}

class FileByteSource : public ByteSource {
 public:
  FileByteSource(HANDLE h, std::string path, uint64_t size, bool writable)
      : h_(h), path_(std::move(path)), size_(size), writable_(writable) {}
  ~FileByteSource() override {
    if (writable_) {
      OVERLAPPED at{};
      at.OffsetHigh = 0x40000000;
      UnlockFileEx(h_, 0, 1, 0, &at);
    }
    CloseHandle(h_);
  }
  uint64_t Size() const override { return size_; }
  void Read(uint64_t offset, std::span<uint8_t> out) const override {
    InPieces(offset, out.size(), [&](size_t done, DWORD want, OVERLAPPED& at) {
      DWORD n = 0;
      if (!ReadFile(h_, out.data() + done, want, &n, &at)) {
        throw Error(ErrorCode::kIoError, "Cannot read '" + path_ + "': " + LastErrorText());
      }
      if (n == 0) {
        throw Error(ErrorCode::kCorrupt, "Damaged database '" + path_ + "': a read at offset " +
                                             std::to_string(offset) + " runs past its end.");
      }
      return n;
    });
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    InPieces(offset, data.size(), [&](size_t done, DWORD want, OVERLAPPED& at) {
      DWORD n = 0;
      if (!WriteFile(h_, data.data() + done, want, &n, &at) || n == 0) {
        throw Error(ErrorCode::kIoError, "Cannot write '" + path_ + "': " + LastErrorText());
      }
      return n;
    });
    size_ = std::max<uint64_t>(size_, offset + data.size());
  }
  void Truncate(uint64_t size) override {
    if (!writable_) throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    if (size >= size_) return;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &end, sizeof end)) {
      throw Error(ErrorCode::kIoError, "Cannot shorten '" + path_ + "': " + LastErrorText());
    }
    size_ = size;
  }
  void Sync() override {
    if (writable_ && !FlushFileBuffers(h_)) {
      throw Error(ErrorCode::kIoError, "Cannot flush '" + path_ + "': " + LastErrorText());
    }
  }
  bool writable() const override { return writable_; }
  std::string FilePath() const override { return path_; }

 private:
  HANDLE h_;
  std::string path_;
  uint64_t size_;
  bool writable_;
};

// Windows refuses to write a read-only file; Wine run as root would not,
// so the attribute is honoured here rather than left to the system.
void RefuseReadOnlyAttribute(const std::string& path, const std::wstring& wpath) {
  const DWORD attributes = GetFileAttributesW(wpath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw Error(ErrorCode::kReadOnly,
                "'" + path + "' is read-only: it cannot be opened for writing.");
  }
}

// Another program has the file open for writing, which a writer's share
// mode excludes. The engine shares its files: its lock file says who it is.
[[noreturn]] void RefuseSharingViolation(const std::string& path) {
  lock_file::RefuseWhileHeld(path);
  throw Error(ErrorCode::kFileInUse, "'" + path + "' is in use by another program.");
}

}  // namespace

void ProbeWritableOpen(const std::string& path) {
  const std::wstring wpath = WidePath(path);
  RefuseReadOnlyAttribute(path, wpath);
  // Read access shared as the writer shares it: refused exactly when
  // another program has the file open for writing, as the writer would be,
  // without asking for write access.
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) RefuseSharingViolation(path);
    return;
  }
  CloseHandle(h);
  lock_file::RefuseWhileHeld(path);
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, bool writable) {
  const std::wstring wpath = WidePath(path);
  // A folder opens as nothing or as refused access; say what it is.
  const DWORD attributes = GetFileAttributesW(wpath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    RefuseFolder(path);
  }
  if (writable) RefuseReadOnlyAttribute(path, wpath);
  // A writer shares the file for reading only: no other program can have it
  // open for writing while we write, nor open it for writing after us. A
  // reader shares everything, so that inspecting stays possible meanwhile.
  const DWORD share = writable ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0), share,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      throw Error(ErrorCode::kFileNotFound, "Could not find file '" + path + "'.");
    }
    if (writable && (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)) {
      throw Error(ErrorCode::kReadOnly,
                  "'" + path + "' is read-only: it cannot be opened for writing.");
    }
    if (err == ERROR_SHARING_VIOLATION) RefuseSharingViolation(path);
    throw Error(ErrorCode::kIoError, "Cannot open '" + path + "': " + LastErrorText());
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw Error(ErrorCode::kNotADatabase,
                "Unrecognized database format '" + path + "': not a regular file.");
  }
  if (writable) {
    // An exclusive lock on a range far past any real data keeps a second
    // instance from writing at the same time, without blocking readers.
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      CloseHandle(h);
      throw Error(ErrorCode::kFileInUse,
                  "'" + path + "' is in use: another program has it open for writing.");
    }
    try {
      lock_file::RefuseWhileHeld(path);
    } catch (...) {
      CloseHandle(h);
      throw;
    }
  }
  return std::make_unique<FileByteSource>(h, path, static_cast<uint64_t>(size.QuadPart),
                                          writable);
}

}  // namespace layoutfile
