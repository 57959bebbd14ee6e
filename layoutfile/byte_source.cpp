/*
 * Offers positioned reads and writes over either a byte vector or an open file, behind the one
 * ByteSource interface. OpenFileSource opens the file, checks that it is a regular one, takes the
 * writer's lock if asked to write, and hands the descriptor or handle to a FileByteSource, which
 * closes it when destroyed. Reads and writes carry their own offset, so calls do not depend on a
 * shared file position. The size of a file is taken once at the open and then kept up by Write and
 * Truncate, not asked of the system again.
 */
#include "layoutfile/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "layoutfile/error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace layoutfile {
namespace {

// Owns the whole image; writes change this vector and nothing outside it.
class MemoryByteSource : public ByteSource {
 public:
  MemoryByteSource(std::vector<uint8_t> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}
  uint64_t Size() const override { return bytes_.size(); }
  void Read(uint64_t offset, std::span<uint8_t> out) const override {
    // Compares by subtraction because offset + out.size() could wrap around. With 100 bytes held,
    // 20 bytes at offset 90 fail since 20 > 10; the first test keeps the subtraction from going
    // below zero.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
      throw Error(ErrorCode::kCorrupt, "Damaged database '" + name_ + "': a read at offset " +
                                           std::to_string(offset) + " runs past its end.");
    }
    // An empty span may carry a null pointer, which memcpy must not get even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    // Growing is allowed, a gap is not; the limit keeps a hostile size in check.
    constexpr uint64_t kMaxSize = 1ull << 32;
    // An offset equal to the size is an append and passes; one byte further would leave a gap and
    // is refused. The end of the write may reach 4 GiB (1 << 32) but not pass it.
    if (offset > bytes_.size() || data.size() > kMaxSize - offset) {
      throw Error(ErrorCode::kInvalidOperation,
                  "A write past the end of '" + name_ + "' was refused.");
    }
    // Grows only by what sticks out: 30 bytes written at 90 into 100 held make it 120. The resize
    // must come before the copy, and it may move the buffer.
    if (offset + data.size() > bytes_.size()) bytes_.resize(offset + data.size());
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
  }
  void Truncate(uint64_t size) override {
    // A size at or above the present one changes nothing, so this never grows the data.
    if (size < bytes_.size()) bytes_.resize(static_cast<size_t>(size));
  }
  void Sync() override {}
  bool writable() const override { return true; }
  std::string FilePath() const override { return {}; }

 private:
  std::vector<uint8_t> bytes_;
  std::string name_;
};

#ifndef _WIN32
// Owns fd_ from construction on. The close in the destructor also gives up the lock that
// OpenFileSource took through it.
class FileByteSource : public ByteSource {
 public:
  FileByteSource(int fd, std::string path, uint64_t size, bool writable)
      : fd_(fd), path_(std::move(path)), size_(size), writable_(writable) {}
  ~FileByteSource() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  void Read(uint64_t offset, std::span<uint8_t> out) const override {
    size_t done = 0;
    while (done < out.size()) {
      // pread may deliver fewer bytes than asked for, so the loop goes on from offset + done until
      // the span is full.
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      // A signal interrupted the call before it read anything; done is unchanged and the same
      // request is repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw Error(ErrorCode::kIoError, "Cannot read '" + path_ + "': " + std::strerror(errno));
      }
      // Zero means end of file. It has to end the loop, which would otherwise get zero again and
      // again with the span only part filled.
      if (n == 0) {
        throw Error(ErrorCode::kCorrupt, "Damaged database '" + path_ + "': a read at offset " +
                                             std::to_string(offset) + " runs past its end.");
      }
      done += static_cast<size_t>(n);
    }
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    // Checked first so that the caller gets kReadOnly rather than the kIoError a failing pwrite
    // would lead to.
    if (!writable_) {
      throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    }
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero counts as a failure too, because a retry without progress might never end.
      if (n <= 0) {
        throw Error(ErrorCode::kIoError, "Cannot write '" + path_ + "': " + std::strerror(errno));
      }
      done += static_cast<size_t>(n);
    }
    // Reached only once all bytes are written. An overwrite inside the file leaves size_ alone;
    // 4096 bytes at offset 8192 of an 8192-byte file raise it to 12288.
    size_ = std::max<uint64_t>(size_, offset + data.size());
  }
  void Truncate(uint64_t size) override {
    if (!writable_) throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    // ftruncate would also lengthen a file, so sizes at or above the present one return before it.
    if (size >= size_) return;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      throw Error(ErrorCode::kIoError, "Cannot shorten '" + path_ + "': " + std::strerror(errno));
    }
    size_ = size;
  }
  void Sync() override {
    // A source opened read-only has written nothing and skips the flush.
    if (writable_ && ::fsync(fd_) != 0) {
      throw Error(ErrorCode::kIoError, "Cannot flush '" + path_ + "': " + std::strerror(errno));
    }
  }
  bool writable() const override { return writable_; }
  std::string FilePath() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  uint64_t size_;
  bool writable_;
};
#else
// Describes the calling thread's last error, so it must run before another system call replaces
// that code. The buffer starts zeroed, which leaves an empty text if FormatMessageA fails.
std::string LastErrorText() {
  char buf[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, buf, sizeof buf, nullptr);
  std::string text(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class FileByteSource : public ByteSource {
 public:
  FileByteSource(HANDLE h, std::string path, uint64_t size, bool writable)
      : h_(h), path_(std::move(path)), size_(size), writable_(writable) {}
  // Only a writable source holds the lock. The range must be the very one OpenFileSource locked,
  // and the unlock needs the handle still open.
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
    size_t done = 0;
    while (done < out.size()) {
      OVERLAPPED at{};
      // The 64-bit position is split into two halves: 0x100000010 gives Offset 0x10 and OffsetHigh
      // 1.
      at.Offset = static_cast<DWORD>(offset + done);
      at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
      DWORD n = 0;
      // ReadFile takes a 32-bit count, so a request is cut into pieces of at most 1 GiB and the
      // loop fetches the rest.
      const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      if (!ReadFile(h_, out.data() + done, want, &n, &at)) {
        throw Error(ErrorCode::kIoError, "Cannot read '" + path_ + "': " + LastErrorText());
      }
      if (n == 0) {
        throw Error(ErrorCode::kCorrupt, "Damaged database '" + path_ + "': a read at offset " +
                                             std::to_string(offset) + " runs past its end.");
      }
      done += n;
    }
  }
  void Write(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    size_t done = 0;
    while (done < data.size()) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset + done);
      at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      // A successful call that wrote nothing is treated as an error as well, or the loop could
      // spin without progress.
      if (!WriteFile(h_, data.data() + done, want, &n, &at) || n == 0) {
        throw Error(ErrorCode::kIoError, "Cannot write '" + path_ + "': " + LastErrorText());
      }
      done += n;
    }
    size_ = std::max<uint64_t>(size_, offset + data.size());
  }
  void Truncate(uint64_t size) override {
    if (!writable_) throw Error(ErrorCode::kReadOnly, "'" + path_ + "' is opened read-only.");
    if (size >= size_) return;
    // Sets the end of the file through the handle, with no need to move the file position first as
    // SetEndOfFile would require.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &end, sizeof end)) {
      throw Error(ErrorCode::kIoError, "Cannot shorten '" + path_ + "': " + LastErrorText());
    }
    size_ = size;
  }
  void Sync() override {
    // FlushFileBuffers demands write access to the handle, so a read-only source must not call it.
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
#endif

}  // namespace

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, const std::string& name) {
  return std::make_unique<MemoryByteSource>(std::move(bytes), name);
}

#ifndef _WIN32
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, bool writable) {
  // O_CLOEXEC keeps the descriptor, and a lock tied to it, from leaking into programs this process
  // starts.
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since later library calls may overwrite errno.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      throw Error(ErrorCode::kFileNotFound, "Could not find file '" + path + "'.");
    }
    // Only a writable open reports missing permission as kReadOnly; a file that cannot even be
    // read ends as kIoError below.
    if (writable && (err == EACCES || err == EROFS || err == EPERM)) {
      throw Error(ErrorCode::kReadOnly, "'" + path + "' is read-only: it cannot be opened for "
                                        "writing (" + std::strerror(err) + ").");
    }
    throw Error(ErrorCode::kIoError, "Cannot open '" + path + "': " + std::strerror(err));
  }
  // A directory can be opened for reading, so the type is checked on the open descriptor. Nothing
  // owns fd yet, hence the explicit close before each throw.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(ErrorCode::kNotADatabase,
                "Unrecognized database format '" + path + "': not a regular file.");
  }
  if (writable) {
    // An advisory lock keeps a second instance from writing at the same time.
    // Open-file-description locks where available: they also conflict within
    // one process and survive the closing of other descriptors of the file.
    struct flock lock {};
    // The zeroed l_start and l_len, counted from SEEK_SET, cover the whole file however far it
    // grows. F_OFD_SETLK also requires the l_pid that the braces leave at zero.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    const int lock_cmd = F_OFD_SETLK;
#else
    const int lock_cmd = F_SETLK;
#endif
    // Both commands fail at once instead of waiting for the other holder.
    if (::fcntl(fd, lock_cmd, &lock) != 0) {
      ::close(fd);
      throw Error(ErrorCode::kFileInUse,
                  "'" + path + "' is in use: another program has it open for writing.");
    }
  }
  // Ownership of fd passes to the source here, and the lock lasts until that source is destroyed.
  return std::make_unique<FileByteSource>(fd, path, static_cast<uint64_t>(st.st_size), writable);
}
#endif

#ifdef _WIN32
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, bool writable) {
  // Paths arrive as UTF-8.
  const int wlen = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  // The length -1 makes wlen include the terminating null. A failed conversion gives 0, and the
  // single null character kept then makes an empty path.
  std::wstring wpath(wlen > 0 ? wlen : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wpath.data(), wlen);
  // Windows refuses to write a read-only file; Wine run as root would not,
  // so the attribute is honoured here rather than left to the system.
  const DWORD attributes = GetFileAttributesW(wpath.c_str());
  // Attributes that cannot be read fall through, so that CreateFileW's own error tells a missing
  // file from other failures.
  if (writable && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw Error(ErrorCode::kReadOnly,
                "'" + path + "' is read-only: it cannot be opened for writing.");
  }
  // Sharing both read and write lets readers and a writer have the file open together; keeping out
  // a second writer is left to the range lock below.
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Taken before any other call can replace the thread's last error.
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      throw Error(ErrorCode::kFileNotFound, "Could not find file '" + path + "'.");
    }
    if (writable && (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)) {
      throw Error(ErrorCode::kReadOnly,
                  "'" + path + "' is read-only: it cannot be opened for writing.");
    }
    // Another program opened the file without sharing the access asked for here.
    if (err == ERROR_SHARING_VIOLATION) {
      throw Error(ErrorCode::kFileInUse, "'" + path + "' is in use by another program.");
    }
    throw Error(ErrorCode::kIoError, "Cannot open '" + path + "': " + LastErrorText());
  }
  LARGE_INTEGER size{};
  // Pipes and devices are refused because the source relies on a fixed size and on offsets.
  if (!GetFileSizeEx(h, &size) || GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw Error(ErrorCode::kNotADatabase,
                "Unrecognized database format '" + path + "': not a regular file.");
  }
  if (writable) {
    // An exclusive lock on a range far past any real data keeps a second
    // instance from writing at the same time, without blocking readers.
    OVERLAPPED at{};
    // With Offset zero this is position 0x40000000 * 2^32 = 2^62. The destructor of FileByteSource
    // unlocks the same byte, so both places must change together.
    at.OffsetHigh = 0x40000000;
    // Locks one byte and returns immediately if another handle holds it.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      CloseHandle(h);
      throw Error(ErrorCode::kFileInUse,
                  "'" + path + "' is in use: another program has it open for writing.");
    }
  }
  return std::make_unique<FileByteSource>(h, path, static_cast<uint64_t>(size.QuadPart),
                                          writable);
}
#endif

}  // namespace layoutfile
