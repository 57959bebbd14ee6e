// What a write beside a file would meet before it starts: whether a new file
// can be created in the file's folder, and how much room its disk has left.
// For a dry run, which must fail where the real write would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace layoutfile::disk_space {

// Why no file named `path` can be created, as the system says it (for
// example "Permission denied"), or nullopt when it can: a file of that name
// is created and removed at once to find out. An existing file of that name
// is left alone, and then the folder's permissions decide.
std::optional<std::string> CannotCreate(const std::string& path);

struct Room {
  uint64_t free_bytes = 0;  // what this program may still write there
  uint64_t block = 1;       // the unit in which files take room
};

// The room left on the disk that holds `path`'s folder; nullopt where the
// system does not tell.
std::optional<Room> RoomBeside(const std::string& path);

}  // namespace layoutfile::disk_space
