// A program's own output files, on POSIX and on Windows.
#include "layoutfile/os/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "layoutfile/error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>

#include "layoutfile/os/windows_text.h"
#endif

namespace layoutfile::output_file {
namespace {

// Writes a program's own file by way of a temporary one: CreateBeside makes an empty file next to
// the target, the caller fills it, and ReplaceWith flushes it and renames it over the target,
// while RemoveQuietly drops one that is not wanted. IdentityOf and ReadStart only look at what a
// path already names. The functions come in two versions, POSIX and Windows, and keep no state
// between calls. Failures that are reported end in IoError, which throws kIoError.
[[noreturn]] void IoError(const std::string& what, const std::string& path,
                          const std::string& why) {
  throw Error(ErrorCode::kIoError, "Cannot " + what + " '" + path + "': " + why + ".");
}

// A name beside `target` that nobody is likely to have chosen.
std::string NameBeside(const std::string& target, std::mt19937_64& random) {
  // The remainder keeps the suffix to nine digits at most: a draw of 12345678901 gives
  // ".part-345678901". A clash is still possible, and it is the exclusive create in CreateBeside
  // that detects it.
  return target + ".part-" + std::to_string(random() % 1000000000);
}

// The clock is mixed in because the standard lets random_device return the same sequence on every
// run.
std::mt19937_64 Random() {
  return std::mt19937_64(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

}  // namespace

#ifndef _WIN32

namespace {

// The default argument is evaluated at each call, so Why() must come before anything that can
// change errno; otherwise the caller passes a saved value.
std::string Why(int error = errno) { return std::strerror(error); }

}  // namespace

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat st;
  // stat follows links, so a link and its target compare equal. Every failure gives nullopt, not
  // only a missing file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<std::vector<uint8_t>> ReadStart(const std::string& path, size_t count) {
  // O_NONBLOCK: a FIFO under the name must not hold the program up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a missing name counts as no file; a refused open, for one, throws.
    if (errno == ENOENT) return std::nullopt;
    IoError("read", path, Why());
  }
  std::vector<uint8_t> out(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, out.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      // A folder or a FIFO holds no database.
      if (error == EISDIR || error == EAGAIN) break;
      IoError("read", path, Why(error));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // Cut to what was read: a 5-byte file asked for 16 bytes gives 5, and an empty file gives an
  // empty vector, which is not nullopt.
  out.resize(done);
  return out;
}

std::string CreateBeside(const std::string& target) {
  std::mt19937_64 random = Random();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = NameBeside(target, random);
    // O_EXCL makes the check and the creation one step, so an existing file or link is never
    // opened. The umask narrows 0666 as for any ordinary file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another draw; other errors would most likely come back with the
    // next name.
    if (errno != EEXIST) IoError("create a file beside", target, Why());
  }
  IoError("create a file beside", target, "every name tried was taken");
}

void ReplaceWith(const std::string& from, const std::string& to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) IoError("open", from, Why());
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // The flush comes before the rename, or a crash could leave the new name on bytes that never
  // reached the disk. EINVAL means that this kind of file cannot be flushed, and is let pass.
  if (rc != 0 && error != EINVAL) IoError("flush", from, Why(error));
  // rename swaps the name in one step but only within one file system, hence a temporary file in
  // the target's own folder.
  if (::rename(from.c_str(), to.c_str()) != 0) IoError("replace", to, Why());
  // The new name's entry is as durable as the bytes once the folder is
  // flushed; a folder that cannot be flushed is no reason to fail.
  const size_t slash = to.find_last_of('/');
  // "out/a.png" gives "out", "/a.png" gives "/" and "a.png" gives ".".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

void RemoveQuietly(const std::string& path) { ::unlink(path.c_str()); }

#else  // _WIN32

std::optional<Identity> IdentityOf(const std::string& path) {
  // Attributes only: no sharing mode of another program's open stands in
  // the way of that.
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  // The index arrives in two halves: high 1 and low 2 make 0x100000002.
  return Identity{info.dwVolumeSerialNumber,
                  (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<std::vector<uint8_t>> ReadStart(const std::string& path, size_t count) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
    IoError("read", path, LastErrorText());
  }
  std::vector<uint8_t> out(count);
  size_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!ReadFile(h, out.data() + done, static_cast<DWORD>(count - done), &n, nullptr)) {
      // The text is fetched before CloseHandle, which may replace the last error.
      const std::string why = LastErrorText();
      CloseHandle(h);
      IoError("read", path, why);
    }
    if (n == 0) break;
    done += n;
  }
  CloseHandle(h);
  out.resize(done);
  return out;
}

std::string CreateBeside(const std::string& target) {
  std::mt19937_64 random = Random();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = NameBeside(target, random);
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      IoError("create a file beside", target, LastErrorText());
    }
  }
  IoError("create a file beside", target, "every name tried was taken");
}

void ReplaceWith(const std::string& from, const std::string& to) {
  const std::wstring wfrom = WidePath(from);
  // FlushFileBuffers needs a handle with write access, though nothing is written here.
  HANDLE h = CreateFileW(wfrom.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) IoError("open", from, LastErrorText());
  const bool flushed = FlushFileBuffers(h);
  const std::string why = flushed ? std::string() : LastErrorText();
  CloseHandle(h);
  if (!flushed) IoError("flush", from, why);
  // The handle is closed by now; it did not share deletion, so it would have blocked the move.
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  if (!MoveFileExW(wfrom.c_str(), WidePath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    IoError("replace", to, LastErrorText());
  }
}

void RemoveQuietly(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

#endif

}  // namespace layoutfile::output_file
