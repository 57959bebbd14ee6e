// Reads everything the engine offers about a database, the way a user of
// the library would: every table's definition, every row, every value.
#pragma once

#include "layoutfile/database.h"

namespace damage {

// Returns the number of values read. Throws whatever the engine throws.
long ReadAll(const layoutfile::Database& db);

}  // namespace damage
