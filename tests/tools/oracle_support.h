// Reading generated files back with independent readers (mdbtools and the
// npm mdb-reader) and comparing with what was described.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/mklayout/description.h"

namespace mklayout::testing {

// A fresh directory under the system temp dir, removed by the fixture.
std::filesystem::path MakeTempDir(const std::string& name);

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs a shell command; `stdin_file` (may be empty) becomes its input.
CommandResult RunCommand(const std::string& command, const std::filesystem::path& stdin_file = {});

// One value in a form both readers and the description agree on.
nlohmann::json Canonical(const ColumnSpec& column, const layoutfile::Value& value);

// Rows as canonical JSON arrays, one string per row. mdb-json leaves out
// empty text as it leaves out null, hence `empty_text_is_null`.
std::vector<std::string> CanonicalRows(const TableSpec& table, bool empty_text_is_null = false);

// What the readers return, in the same canonical form. Errors become test
// failures; the password goes through a file, never the command line.
std::vector<std::string> MdbToolsTables(const std::filesystem::path& file);
std::vector<std::string> MdbToolsRows(const std::filesystem::path& file, const TableSpec& table);
// Data lines of mdb-export's CSV (values hold no line breaks here).
size_t MdbExportRowCount(const std::filesystem::path& file, const std::string& table);
std::vector<std::string> MdbReaderTables(const std::filesystem::path& file,
                                         const std::string& password);
std::vector<std::string> MdbReaderRows(const std::filesystem::path& file, const TableSpec& table,
                                       const std::string& password);

bool HaveMdbReader();

// Sorted copy, for comparing as multisets.
std::vector<std::string> Sorted(std::vector<std::string> rows);

}  // namespace mklayout::testing
