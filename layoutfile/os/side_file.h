// Whole-file operations on a small file beside a layout file (the rollback
// journal): create and flush, read, remove. Each change of the folder is
// flushed too, so that the file's existence is as durable as its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layoutfile/os/file_system.h"

namespace layoutfile::side_file {

bool Exists(const std::string& path, FileSystem& fs = RealFileSystem());

// Creates `path` (it must not exist yet), writes `bytes`, flushes the file
// and then its folder. On a failure the file is removed again, so that no
// journal is left that the caller did not go on with.
void CreateDurable(const std::string& path, const std::vector<uint8_t>& bytes,
                   FileSystem& fs = RealFileSystem());

// The file's bytes, or nullopt when there is no such file. Throws kIoError
// when it exists but cannot be read, kCorrupt when it is over `max_size`.
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, uint64_t max_size,
                                            FileSystem& fs = RealFileSystem());

// Removes the file (no file is no error) and flushes its folder.
void RemoveDurable(const std::string& path, FileSystem& fs = RealFileSystem());

}  // namespace layoutfile::side_file
