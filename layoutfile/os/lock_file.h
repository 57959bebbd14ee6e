// The lock file that the Jet engine keeps beside a database it has open
// shared, read so that a write never lands under another program.
//
// NAME.ldb (NAME.laccdb for ACE files) holds one 64-byte record per user
// slot: the computer name, then the user name, 32 bytes each, padded with
// NULs. While a user has the database open, the engine holds a byte-range
// lock on that user's slot: on the record itself, or one byte at
// 0x10000000 + slot + 1 past the end of the lock file (both are probed).
// The last user to close removes the file; after a crash it stays behind,
// with no lock held, and then it is no obstacle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace layoutfile::lock_file {

inline constexpr uint64_t kRecordSize = 64;
inline constexpr uint64_t kNameSize = 32;
inline constexpr uint64_t kMaxRecords = 255;
// Slot n's user lock: one byte at kUserLockBase + n, n counted from 1.
inline constexpr uint64_t kUserLockBase = 0x10000000;

struct Holder {
  std::string lock_path;  // the lock file that names the holder
  std::string computer;   // empty when the record does not say
  std::string user;
};

// The lock files the engine may keep beside `database_path`, for every
// extension it uses (the database's own extension replaced).
std::vector<std::string> PathsBeside(const std::string& database_path);

// The names of record `index` of a lock file's bytes; empty names for a
// record the bytes do not hold whole.
Holder RecordAt(const std::vector<uint8_t>& bytes, uint64_t index);

// The first user slot that another process holds locked in a lock file
// beside `database_path`, or nullopt when there is no lock file or none of
// its slots is held. A lock file that cannot be read is treated as held:
// nothing is known about who has the database.
std::optional<Holder> LiveHolder(const std::string& database_path);

// Throws kFileInUse, naming the holder, when LiveHolder finds one.
void RefuseWhileHeld(const std::string& database_path);

}  // namespace layoutfile::lock_file
