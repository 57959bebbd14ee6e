// Writes complete Jet 3 / Jet 4 databases from a description. Test and
// sample tooling only: the product itself never creates a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/mklayout/description.h"

namespace mklayout {

std::vector<uint8_t> Build(const DatabaseSpec& spec);
void WriteFile(const DatabaseSpec& spec, const std::filesystem::path& path);

}  // namespace mklayout
