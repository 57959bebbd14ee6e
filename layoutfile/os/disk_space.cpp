// A create probe and the free room of a file's disk, on POSIX and on Windows.
#include "layoutfile/os/disk_space.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <windows.h>

#include "layoutfile/os/windows_text.h"
#endif

namespace layoutfile::disk_space {
namespace {

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // "C:\a.kpx": the root's own slash stays.
  return path.substr(0, slash == 2 && path[1] == ':' ? 3 : slash);
#else
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
#endif
}

}  // namespace

#ifndef _WIN32

std::optional<std::string> CannotCreate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return std::nullopt;
  }
  const int err = errno;
  if (err != EEXIST) return std::string(std::strerror(err));
  // Not ours to remove: the folder's permissions for the effective ids decide.
  if (::faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return std::string(std::strerror(errno));
  }
  return std::nullopt;
}

std::optional<Room> RoomBeside(const std::string& path) {
  struct statvfs st;
  if (::statvfs(FolderOf(path).c_str(), &st) != 0 || st.f_frsize == 0) return std::nullopt;
  // Root may also fill the blocks a file system keeps back for it.
  const uint64_t blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
  return Room{blocks * st.f_frsize, st.f_frsize};
}

#else  // _WIN32

std::optional<std::string> CannotCreate(const std::string& path) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);  // and so removed
    return std::nullopt;
  }
  if (GetLastError() == ERROR_FILE_EXISTS) return std::nullopt;
  return LastErrorText();
}

std::optional<Room> RoomBeside(const std::string& path) {
  const std::wstring folder = Widen(FolderOf(path));
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  Room room{available.QuadPart, 4096};
  // The cluster is the unit; GetDiskFreeSpaceW wants the volume's root.
  wchar_t root[MAX_PATH];
  DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
  if (GetVolumePathNameW(folder.c_str(), root, MAX_PATH) &&
      GetDiskFreeSpaceW(root, &sectors, &bytes, &free_clusters, &clusters) && sectors && bytes) {
    room.block = static_cast<uint64_t>(sectors) * bytes;
  }
  return room;
}

#endif

}  // namespace layoutfile::disk_space
