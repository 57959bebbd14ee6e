// What the folder walk asks of the file system. Elsewhere std::filesystem
// answers; on Windows the wide functions do, through the long form of the
// path (\\?\C:\...), so that a folder deeper than MAX_PATH (260 characters)
// is read like any other: the C runtime's folder functions that
// std::filesystem uses there stop at that length.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace kpxcheck {

struct FolderEntry {
  std::filesystem::path path;  // the folder's path as given, then the name
  bool folder = false;         // a folder, or a link to one
  bool link = false;           // a symbolic link (on Windows any reparse point)
};

// Whether `path` is a folder (following links); false with `ec` set when it
// cannot be looked at.
bool IsFolder(const std::filesystem::path& path, std::error_code& ec);

// What names the folder whatever path leads to it, through links or not:
// its real path (on Windows its volume and file number).
std::filesystem::path RealFolder(const std::filesystem::path& folder, std::error_code& ec);

// The entries of `folder` in the order the system gives them; links that
// lead nowhere are left out. `ec` is set when the folder cannot be read
// (entries read before the failure are returned).
std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace kpxcheck
