// The operating system's files, on POSIX and on Windows.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "layoutfile/error.h"
#include "layoutfile/os/file_system.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>

#include "layoutfile/os/windows_text.h"
#endif

namespace layoutfile {
namespace {

// Carries out the FileSystem interface with system calls, for POSIX or for Windows;
// NativeFileSystem names whichever class is compiled, and RealFileSystem hands out its one
// instance. Create returns a NewFile that owns the open handle until it is destroyed. Appended
// bytes are durable only after Sync, and on POSIX a created or removed name only after
// SyncFolderOf, so a caller needs both, in that order. A missing file is an ordinary result for
// ReadAll and Remove, while other failures there throw.
[[noreturn]] void IoError(const std::string& what, const std::string& path,
                          const std::string& why) {
  throw Error(ErrorCode::kIoError, "Cannot " + what + " '" + path + "': " + why + ".");
}

// Size is judged as kCorrupt, not kIoError: the file can be read, but its content cannot be what
// the caller expects.
[[noreturn]] void TooLarge(const std::string& path) {
  throw Error(ErrorCode::kCorrupt, "'" + path + "' is larger than any journal of its file.");
}

#ifndef _WIN32

// Reads errno as it stands, so it must run before any call that may change it, such as close.
std::string Why() { return std::strerror(errno); }

// Takes over the descriptor and closes it once, so the object is handed around by unique_ptr and
// must not be copied.
class PosixNewFile : public NewFile {
 public:
  PosixNewFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixNewFile() override { ::close(fd_); }
  void Append(std::span<const uint8_t> data) override {
    size_t done = 0;
    // write may take only part of the data, so the loop goes on from `done`. Empty data makes no
    // call at all.
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 sets no errno and so needs its own text; taking it as a failure also keeps
      // the loop from spinning.
      if (n <= 0) IoError("write", path_, n < 0 ? Why() : "nothing written");
      done += static_cast<size_t>(n);
    }
  }
  void Sync() override {
    if (::fsync(fd_) != 0) IoError("flush", path_, Why());
  }

 private:
  int fd_;
  std::string path_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<ByteSource> OpenFile(const std::string& path, bool writable) override {
    return OpenFileSource(path, writable);
  }
  bool Exists(const std::string& path) override {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing. That agrees with Create,
    // whose O_EXCL refuses such a name too.
    return ::lstat(path.c_str(), &st) == 0;
  }
  std::unique_ptr<NewFile> Create(const std::string& path) override {
    // Mode 0600 lets only the owner read or write the file. O_EXCL fails on an existing name, so
    // nothing already there is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) IoError("create", path, Why());
    return std::make_unique<PosixNewFile>(fd, path);
  }
  std::optional<std::vector<uint8_t>> ReadAll(const std::string& path,
                                              uint64_t max_size) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return std::nullopt;
      IoError("open", path, Why());
    }
    struct stat st;
    // The check is made on the open descriptor, so it concerns the very file that is read below,
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw Error(ErrorCode::kCorrupt, "'" + path + "' is not a regular file.");
    }
    // Compared before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly max_size passes.
    if (static_cast<uint64_t>(st.st_size) > max_size) {
      ::close(fd);
      TooLarge(path);
    }
    // The size is fixed here; bytes added to the file afterwards are not read.
    std::vector<uint8_t> out(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const std::string why = Why();
        ::close(fd);
        IoError("read", path, why);
      }
      if (n == 0) break;  // shrank meanwhile: what was read is what there is
      done += static_cast<size_t>(n);
    }
    out.resize(done);
    ::close(fd);
    return out;
  }
  bool Remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    // A file already gone is no error; the false tells RemoveDurable that there is no folder entry
    // to flush.
    if (errno == ENOENT) return false;
    IoError("remove", path, Why());
  }
  // The folder's entry for a new or removed file becomes durable only when
  // the folder itself is flushed.
  void SyncFolderOf(const std::string& path) override {
    const size_t slash = path.find_last_of('/');
    // "db/a.x" gives "db", "/a.x" gives "/" and a bare "a.x" gives ".".
    const std::string dir =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) IoError("open the folder of", path, Why());
    const int rc = ::fsync(fd);
    // Saved because close may overwrite errno before it is examined.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; that is no reason to fail.
    if (rc != 0 && err != EINVAL && err != ENOTSUP) {
      IoError("flush the folder of", path, std::strerror(err));
    }
  }
};

using NativeFileSystem = PosixFileSystem;

#else  // _WIN32

class WindowsNewFile : public NewFile {
 public:
  WindowsNewFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  // Create opens the file with no sharing, so it cannot be removed until this handle is closed;
  // CreateDurable therefore resets the object before it calls Remove.
  ~WindowsNewFile() override { CloseHandle(h_); }
  void Append(std::span<const uint8_t> data) override {
    size_t done = 0;
    while (done < data.size()) {
      DWORD n = 0;
      // WriteFile counts in 32 bits, so each call is held to 1 GiB: 2.5 GiB goes out as 1, 1 and
      // 0.5.
      const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      if (!WriteFile(h_, data.data() + done, want, &n, nullptr)) {
        IoError("write", path_, LastErrorText());
      }
      if (n == 0) IoError("write", path_, "nothing written");
      done += n;
    }
  }
  void Sync() override {
    if (!FlushFileBuffers(h_)) IoError("flush", path_, LastErrorText());
  }

 private:
  HANDLE h_;
  std::string path_;
};

// NTFS keeps its folder entries in its own journal; a flushed file handle is
// as far as Windows lets a program go.
class WindowsFileSystem : public FileSystem {
 public:
  std::unique_ptr<ByteSource> OpenFile(const std::string& path, bool writable) override {
    return OpenFileSource(path, writable);
  }
  bool Exists(const std::string& path) override {
    // Attributes can be had for a folder as well, so a folder under this name counts as existing.
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::unique_ptr<NewFile> Create(const std::string& path) override {
    // CREATE_NEW fails when the name is taken, like O_EXCL on POSIX.
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) IoError("create", path, LastErrorText());
    return std::make_unique<WindowsNewFile>(h, path);
  }
  std::optional<std::vector<uint8_t>> ReadAll(const std::string& path,
                                              uint64_t max_size) override {
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
      IoError("open", path, LastErrorText());
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || static_cast<uint64_t>(size.QuadPart) > max_size) {
      CloseHandle(h);
      TooLarge(path);
    }
    std::vector<uint8_t> out(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < out.size()) {
      DWORD n = 0;
      // The same 1 GiB limit as in Append, since ReadFile also takes a 32-bit count.
      const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      if (!ReadFile(h, out.data() + done, want, &n, nullptr)) {
        const std::string why = LastErrorText();
        CloseHandle(h);
        IoError("read", path, why);
      }
      // The file ended before the size taken above; the resize below drops the unread tail.
      if (n == 0) break;
      done += n;
    }
    out.resize(done);
    CloseHandle(h);
    return out;
  }
  bool Remove(const std::string& path) override {
    if (DeleteFileW(WidePath(path).c_str())) return true;
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    IoError("remove", path, LastErrorText());
  }
  void SyncFolderOf(const std::string&) override {}
};

using NativeFileSystem = WindowsFileSystem;

#endif

}  // namespace

FileSystem& RealFileSystem() {
  // Built on the first call, which C++ makes safe between threads. The object has no fields, so
  // all callers can share it.
  static NativeFileSystem real;
  return real;
}

}  // namespace layoutfile
