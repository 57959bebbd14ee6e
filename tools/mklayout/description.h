// What a generated database holds: tables, columns, rows and indexes.
//
// Cells are layoutfile::Value so fixtures read like the engine's output.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "layoutfile/value.h"

namespace mklayout {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Format { kJet3, kJet4 };

enum class ColumnType {
  kBoolean,
  kByte,
  kInteger,
  kLong,
  kSingle,
  kDouble,
  kCurrency,
  kDateTime,
  kText,
  kMemo,
  kOle,  // long binary; only null cells (the catalog's LvProp)
};

struct ColumnSpec {
  std::string name;
  ColumnType type = ColumnType::kText;
  int size = 50;  // Text: maximum characters
  bool nullable = true;
  // Jet 4 Text and Memo: store values whose characters all lie in
  // U+0001..U+00FF one byte per character, as the engine does. No effect
  // in Jet 3.
  bool compressed = false;
  // Long only: an AutoNumber column, whose values the engine hands out; the
  // table definition records the highest one.
  bool autonumber = false;
};

struct IndexSpec {
  std::string name;
  std::vector<std::string> columns;
  std::vector<bool> ascending;  // per column; missing entries are ascending
  bool unique = false;
  bool primary = false;
  // Page fill of the tree: the share of each page's entry space used (1: as
  // full as the engine fills them, so a full leaf has no room for one more
  // entry), and at most this many entries on a page (0: no limit), which
  // gives deep trees from few rows.
  double fill = 1.0;
  size_t page_entries = 0;
};

using Row = std::vector<layoutfile::Value>;

struct TableSpec {
  std::string name;
  std::vector<ColumnSpec> columns;
  std::vector<Row> rows;
  std::vector<IndexSpec> indexes;
  // Indices into rows whose data sits behind an overflow pointer.
  std::vector<size_t> relocated;
  // Rows stored as deleted, spread evenly between the live ones.
  std::vector<Row> deleted;
};

// Days since 1899-12-30 of 2000-01-01: the default creation date, so that
// output is byte-identical from run to run.
inline constexpr double kDefaultCreated = 36526.0;
inline constexpr uint32_t kDefaultDatabaseKey = 0x5EED1234;

struct DatabaseSpec {
  Format format = Format::kJet3;
  std::string password;  // empty: none
  bool encoded = false;
  uint32_t key = kDefaultDatabaseKey;  // used when encoded
  uint16_t codepage = 1252;            // Jet 3 text
  double created = kDefaultCreated;
  std::vector<TableSpec> tables;
};

// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or "YYYY-MM-DD HH:MM:SS" into
// days since 1899-12-30; nullopt when the text is not such a date.
std::optional<double> ParseDate(const std::string& text);

}  // namespace mklayout
