// Reading a database description from JSON.
#pragma once

#include <filesystem>
#include <string>

#include "tools/mklayout/description.h"

namespace mklayout {

// Throws Error naming the offending key (e.g. `tables[0].columns[2].type`).
DatabaseSpec ParseDescription(const std::string& json_text);
DatabaseSpec LoadDescription(const std::filesystem::path& path);

}  // namespace mklayout
