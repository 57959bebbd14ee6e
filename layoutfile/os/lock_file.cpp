#include "layoutfile/os/lock_file.h"

#include <algorithm>

#include "layoutfile/error.h"
#include "layoutfile/util/text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <windows.h>

#include "layoutfile/os/windows_text.h"
#endif

namespace layoutfile::lock_file {
namespace {

// The names are written in the machine's ANSI code page; 1252 is the one a
// device's software runs under, and a wrong guess only changes how a
// non-ASCII name is shown.
std::string Name(const uint8_t* at, uint64_t size) {
  uint64_t n = 0;
  while (n < size && at[n] != 0) ++n;
  while (n > 0 && at[n - 1] == ' ') --n;
  return DecodeCodePage(std::string_view(reinterpret_cast<const char*>(at), n), 1252);
}

// One open lock file: its bytes and whether another process holds a range.
class OpenLockFile {
 public:
  explicit OpenLockFile(const std::string& path);
  ~OpenLockFile();
  OpenLockFile(const OpenLockFile&) = delete;
  OpenLockFile& operator=(const OpenLockFile&) = delete;

  bool exists() const { return exists_; }
  bool readable() const { return readable_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Whether another process holds a lock on any byte of [offset, offset+size).
  bool Held(uint64_t offset, uint64_t size) const;

 private:
  bool exists_ = false;
  bool readable_ = false;
  std::vector<uint8_t> bytes_;
#ifndef _WIN32
  int fd_ = -1;
#else
  HANDLE h_ = INVALID_HANDLE_VALUE;
#endif
};

#ifndef _WIN32

OpenLockFile::OpenLockFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    exists_ = errno != ENOENT && errno != ENOTDIR;
    return;
  }
  exists_ = true;
  bytes_.resize(kRecordSize * kMaxRecords);
  size_t done = 0;
  while (done < bytes_.size()) {
    const ssize_t n = ::pread(fd_, bytes_.data() + done, bytes_.size() - done,
                              static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes_.resize(done);
  readable_ = true;
}

OpenLockFile::~OpenLockFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OpenLockFile::Held(uint64_t offset, uint64_t size) const {
  // Asking which lock would conflict with a write lock finds a holder of
  // either kind. Open-file-description locks answer for locks of this
  // process's other descriptors too.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(offset);
  probe.l_len = static_cast<off_t>(size);
#ifdef F_OFD_GETLK
  if (::fcntl(fd_, F_OFD_GETLK, &probe) != 0) {
    probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(offset);
    probe.l_len = static_cast<off_t>(size);
    if (::fcntl(fd_, F_GETLK, &probe) != 0) return true;
  }
#else
  if (::fcntl(fd_, F_GETLK, &probe) != 0) return true;
#endif
  return probe.l_type != F_UNLCK;
}

#else

OpenLockFile::OpenLockFile(const std::string& path) {
  // The engine has the lock file open for reading and writing, shared; a
  // probe needs read access to lock, and must share everything.
  h_ = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h_ == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    exists_ = err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
    return;
  }
  exists_ = true;
  // Record by record: a record its holder has locked cannot be read, and
  // the ones before it still name their users.
  for (uint64_t i = 0; i < kMaxRecords; ++i) {
    uint8_t record[kRecordSize];
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(i * kRecordSize);
    DWORD n = 0;
    if (!ReadFile(h_, record, static_cast<DWORD>(kRecordSize), &n, &at)) {
      if (GetLastError() != ERROR_LOCK_VIOLATION) break;
      n = kRecordSize;
      std::fill(record, record + kRecordSize, uint8_t{0});
    }
    if (n < kRecordSize) break;
    bytes_.insert(bytes_.end(), record, record + kRecordSize);
  }
  readable_ = true;
}

OpenLockFile::~OpenLockFile() {
  if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
}

bool OpenLockFile::Held(uint64_t offset, uint64_t size) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 static_cast<DWORD>(size), 0, &at)) {
    UnlockFileEx(h_, 0, static_cast<DWORD>(size), 0, &at);
    return false;
  }
  return true;
}

#endif

}  // namespace

std::vector<std::string> PathsBeside(const std::string& database_path) {
  const size_t slash = database_path.find_last_of("/\\");
  const size_t dot = database_path.find_last_of('.');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? database_path.substr(0, dot)
                               : database_path;
  return {stem + ".ldb", stem + ".laccdb"};
}

Holder RecordAt(const std::vector<uint8_t>& bytes, uint64_t index) {
  Holder holder;
  const uint64_t at = index * kRecordSize;
  if (at + kRecordSize <= bytes.size()) {
    holder.computer = Name(bytes.data() + at, kNameSize);
    holder.user = Name(bytes.data() + at + kNameSize, kNameSize);
  }
  return holder;
}

std::optional<Holder> LiveHolder(const std::string& database_path) {
  for (const std::string& path : PathsBeside(database_path)) {
    const OpenLockFile file(path);
    if (!file.exists()) continue;
    if (!file.readable()) return Holder{path, {}, {}};
    const uint64_t records = std::max<uint64_t>(1, file.bytes().size() / kRecordSize);
    for (uint64_t slot = 0; slot < kMaxRecords; ++slot) {
      const bool held = (slot < records && file.Held(slot * kRecordSize, kRecordSize)) ||
                        file.Held(kUserLockBase + slot + 1, 1);
      if (held) {
        Holder holder = RecordAt(file.bytes(), slot);
        holder.lock_path = path;
        return holder;
      }
    }
  }
  return std::nullopt;
}

void RefuseWhileHeld(const std::string& database_path) {
  const std::optional<Holder> holder = LiveHolder(database_path);
  if (!holder) return;
  std::string who;
  if (!holder->user.empty() && !holder->computer.empty()) {
    who = holder->user + " on " + holder->computer;
  } else if (!holder->computer.empty() || !holder->user.empty()) {
    who = holder->user.empty() ? holder->computer : holder->user;
  } else {
    who = "another program (its lock file '" + holder->lock_path + "' is in use)";
  }
  throw Error(ErrorCode::kFileInUse, "'" + database_path + "' is in use by " + who +
                                         ".");
}

}  // namespace layoutfile::lock_file
