#include "cli/folder_listing.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace kpxcheck {

namespace fs = std::filesystem;

#ifndef _WIN32

bool IsFolder(const fs::path& path, std::error_code& ec) { return fs::is_directory(path, ec); }

fs::path RealFolder(const fs::path& folder, std::error_code& ec) {
  return fs::canonical(folder, ec);
}

std::vector<FolderEntry> ListFolder(const fs::path& folder, std::error_code& ec) {
  std::vector<FolderEntry> entries;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Links are followed, to files and folders. The type comes from the
    // listing itself; only a link costs a look at what it points to.
    std::error_code type_ec;
    const bool is_folder = it->is_directory(type_ec);
    if (type_ec) continue;  // a dangling link
    std::error_code link_ec;
    entries.push_back({it->path(), is_folder, is_folder && it->is_symlink(link_ec)});
  }
  return entries;
}

#else

namespace {

std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

// `path` made absolute and in the form that lifts MAX_PATH:
// \\?\C:\... or \\?\UNC\server\share\...
std::wstring LongForm(const fs::path& path) {
  const std::wstring given = path.wstring();
  if (given.rfind(L"\\\\?\\", 0) == 0) return given;
  std::wstring full(given.size() + MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return given;
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A handle on what `path` leads to (links followed); INVALID_HANDLE_VALUE
// when nothing.
HANDLE OpenForLookup(const std::wstring& long_form) {
  return CreateFileW(long_form.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool IsFolder(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const std::wstring long_form = LongForm(path);
  const DWORD attributes = GetFileAttributesW(long_form.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ec = LastError();
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  const HANDLE h = OpenForLookup(long_form);  // a link: to something?
  if (h == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return false;
  }
  CloseHandle(h);
  return true;
}

fs::path RealFolder(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  const HANDLE h = OpenForLookup(LongForm(folder));
  if (h == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return {};
  }
  // The volume and the file number name the folder whatever path leads to
  // it (GetFinalPathNameByHandle would give a path, but Wine's stops at
  // MAX_PATH).
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info);
  if (!known) ec = LastError();
  CloseHandle(h);
  if (!known) return {};
  const unsigned long long number =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return fs::path(std::to_wstring(info.dwVolumeSerialNumber) + L"/" + std::to_wstring(number));
}

std::vector<FolderEntry> ListFolder(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<FolderEntry> entries;
  const std::wstring pattern = LongForm(folder) + L"\\*";
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return entries;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry{folder / fs::path(name),
                      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                      (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
    if (entry.link) {
      std::error_code link_ec;
      entry.folder = IsFolder(entry.path, link_ec);
      if (link_ec) continue;  // a dangling link
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) ec = LastError();
  FindClose(find);
  return entries;
}

#endif

}  // namespace kpxcheck
