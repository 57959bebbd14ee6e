// Side files composed from the file system's operations, so that a test's
// file system that fails one of them sees the cleanup the engine does.
#include "layoutfile/os/side_file.h"

#include "layoutfile/error.h"

namespace layoutfile::side_file {

bool Exists(const std::string& path, FileSystem& fs) { return fs.Exists(path); }

void CreateDurable(const std::string& path, const std::vector<uint8_t>& bytes, FileSystem& fs) {
  std::unique_ptr<NewFile> file = fs.Create(path);
  try {
    file->Append(bytes);
    file->Sync();
    file.reset();
    fs.SyncFolderOf(path);
  } catch (const Error&) {
    file.reset();
    // Best effort: the file beside is not touched yet, so a journal left
    // behind only puts back what is there when the next open plays it.
    try {
      fs.Remove(path);
    } catch (const Error&) {
    }
    throw;
  }
}

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, uint64_t max_size,
                                            FileSystem& fs) {
  return fs.ReadAll(path, max_size);
}

void RemoveDurable(const std::string& path, FileSystem& fs) {
  if (fs.Remove(path)) fs.SyncFolderOf(path);
}

}  // namespace layoutfile::side_file
