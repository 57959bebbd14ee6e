// What a program needs to write a file of its own (a report, a picture)
// safely: which file a path names, however it is spelled, the first bytes
// of what is there now, and a finished temporary file put into place in
// one step, so that a failed write never leaves half a file nor removes the
// old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace layoutfile::output_file {

// The file itself, not its name: POSIX device and inode, Windows volume
// serial and file index. Hard links, symbolic links and every spelling of
// a path to one file give the same identity.
struct Identity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const Identity&) const = default;
};

// The identity of the file `path` names (links followed), or nullopt when
// it names none that can be looked at.
std::optional<Identity> IdentityOf(const std::string& path);

// Up to `count` bytes from the start of the file at `path`; nullopt when
// there is no such file. Throws kIoError when it exists but cannot be read.
std::optional<std::vector<uint8_t>> ReadStart(const std::string& path, size_t count);

// Creates a new, empty file beside `target` (same folder, a name of its
// own that did not exist) and returns its path. Throws kIoError.
std::string CreateBeside(const std::string& target);

// Puts the finished file `from` in the place of `to` in one step, replacing
// what is there; `from` is flushed first. Throws kIoError, with `from`
// left as it was.
void ReplaceWith(const std::string& from, const std::string& to);

// Removes `path`; no file is no error, and nothing is thrown.
void RemoveQuietly(const std::string& path);

}  // namespace layoutfile::output_file
