// Create, read and remove a side file durably, on POSIX and on Windows.
#include "layoutfile/os/side_file.h"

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

#include "layoutfile/os/windows_text.h"
#endif

namespace layoutfile::side_file {
namespace {

[[noreturn]] void IoError(const std::string& what, const std::string& path,
                          const std::string& why) {
  throw Error(ErrorCode::kIoError, "Cannot " + what + " '" + path + "': " + why + ".");
}

}  // namespace

#ifndef _WIN32

namespace {

std::string Why() { return std::strerror(errno); }

// The folder's entry for a new or removed file becomes durable only when the
// folder itself is flushed.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) IoError("open the folder of", path, Why());
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; that is no reason to fail.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) {
    IoError("flush the folder of", path, std::strerror(err));
  }
}

}  // namespace

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void CreateDurable(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) IoError("create", path, Why());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? Why() : "nothing written";
      ::close(fd);
      ::unlink(path.c_str());
      IoError("write", path, why);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::string why = Why();
    ::close(fd);
    ::unlink(path.c_str());
    IoError("flush", path, why);
  }
  ::close(fd);
  SyncFolderOf(path);
}

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, uint64_t max_size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    IoError("open", path, Why());
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(ErrorCode::kCorrupt, "'" + path + "' is not a regular file.");
  }
  if (static_cast<uint64_t>(st.st_size) > max_size) {
    ::close(fd);
    throw Error(ErrorCode::kCorrupt, "'" + path + "' is larger than any journal of its file.");
  }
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

void RemoveDurable(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    IoError("remove", path, Why());
  }
  SyncFolderOf(path);
}

#else  // _WIN32

// NTFS keeps its folder entries in its own journal; a flushed file handle is
// as far as Windows lets a program go.

bool Exists(const std::string& path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CreateDurable(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::wstring wpath = WidePath(path);
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) IoError("create", path, LastErrorText());
  size_t done = 0;
  bool ok = true;
  std::string why;
  while (ok && done < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(h, bytes.data() + done, want, &n, nullptr) || n == 0) {
      ok = false;
      why = LastErrorText();
    }
    done += n;
  }
  if (ok && !FlushFileBuffers(h)) {
    ok = false;
    why = LastErrorText();
  }
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(wpath.c_str());
    IoError("write", path, why);
  }
}

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, uint64_t max_size) {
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
    throw Error(ErrorCode::kCorrupt, "'" + path + "' is larger than any journal of its file.");
  }
  std::vector<uint8_t> out(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < out.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
    if (!ReadFile(h, out.data() + done, want, &n, nullptr)) {
      const std::string why = LastErrorText();
      CloseHandle(h);
      IoError("read", path, why);
    }
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  CloseHandle(h);
  return out;
}

void RemoveDurable(const std::string& path) {
  if (!DeleteFileW(WidePath(path).c_str())) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return;
    IoError("remove", path, LastErrorText());
  }
}

#endif

}  // namespace layoutfile::side_file
