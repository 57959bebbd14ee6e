// Another program that has a database open shared, as the tests play it:
// a lock file beside the database and a byte range of it held.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "layoutfile/os/lock_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace lock_test {

namespace lock_file = layoutfile::lock_file;

// A lock file's bytes: one record per user, names padded with NULs.
inline std::vector<uint8_t> LockRecords(const std::vector<std::pair<std::string, std::string>>& users) {
  std::vector<uint8_t> bytes;
  for (const auto& [computer, user] : users) {
    uint8_t record[lock_file::kRecordSize] = {};
    std::memcpy(record, computer.data(), computer.size());
    std::memcpy(record + lock_file::kNameSize, user.data(), user.size());
    bytes.insert(bytes.end(), record, record + sizeof record);
  }
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Another program that has the database open shared: it keeps the lock
// file open and holds one byte range of it, as the engine holds a user's
// slot. Released when it goes out of scope, as at the end of a process.
class Holder {
 public:
  Holder(const std::filesystem::path& lock_path, uint64_t offset, uint64_t size) {
#ifndef _WIN32
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(size);
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
#else
    h_ = CreateFileW(lock_path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h_, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    EXPECT_TRUE(LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           static_cast<DWORD>(size), 0, &at));
#endif
  }
  ~Holder() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#else
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
#endif
  }

 private:
#ifndef _WIN32
  int fd_ = -1;
#else
  HANDLE h_ = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace lock_test
