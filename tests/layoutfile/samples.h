// Access to the real engine-written sample files, read-only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "layoutfile/database.h"

namespace lftest {

// The path of a sample in jet-samples/, or else in jet-index-samples/.
std::string SamplePath(const std::string& file);

// Opens a sample in place, read-only (the engine never writes then).
std::unique_ptr<layoutfile::Database> OpenSample(const std::string& file,
                                                 const std::string& password = {});

// Every live row of the table in scan order, values in column order.
std::vector<std::vector<layoutfile::Value>> ReadRows(const layoutfile::Database& db,
                                                     const std::string& table);

// Position of the named column in TableDef::columns; fails the test if absent.
size_t ColumnIndex(const layoutfile::TableDef& table, const std::string& name);

}  // namespace lftest
