// Page 0: format detection, the obfuscated header and the database password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "layoutfile/pager/jet_format.h"

namespace layoutfile {

struct Header {
  const FormatConstants* format = nullptr;
  uint16_t code_page = header::kDefaultCodePage;
  uint32_t database_key = 0;  // 0: pages are stored plain
  double creation_date = 0;   // Jet 4 only
  // The stored password with masks removed: code-page bytes (Jet 3) or
  // UCS-2LE (Jet 4), trailing NULs cut. Empty: the file has no password.
  std::string stored_password;
};

// Detects the format from the first bytes of the file (at least one page or
// the whole file if it is shorter) and decodes the header. `name` is used
// in messages only.
Header ParseHeader(std::span<const uint8_t> start, uint64_t file_size, const std::string& name);

// Whether `start`, the first bytes of a file, begins as a database's page 0
// does (a Jet or ACE engine name at its place), whatever its version.
bool IsDatabaseStart(std::span<const uint8_t> start);
// How many bytes IsDatabaseStart needs.
inline constexpr size_t kDatabaseStartSize = header::kEngineName + 16;

// True when `password` (UTF-8) equals the stored password, or the file has
// none. The comparison is exact, as the engine's is.
bool PasswordMatches(const Header& header, std::string_view password);

}  // namespace layoutfile
