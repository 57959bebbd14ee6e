// Table definitions as plain data: finding a column, naming an index and a type.
#include "layoutfile/table/table_def.h"

#include "layoutfile/util/casefold.h"

namespace layoutfile {

// The result points into `columns`, so it dangles once that vector is changed or destroyed. With
// names that differ only in case, the lowest column number wins, as the columns are sorted by it.
const Column* TableDef::FindColumn(std::string_view wanted) const {
  for (const Column& c : columns) {
    if (EqualsIgnoreCase(c.name, wanted)) return &c;
  }
  return nullptr;
}

// Two logical indexes A and B on real index 0 give "A, B"; with no match, or only empty names, the
// result is "real index 0".
std::string RealIndexName(const TableDef& table, size_t real_index) {
  std::string out;
  for (const LogicalIndex& li : table.indexes) {
    if (li.real_index != real_index) continue;
    if (!out.empty()) out += ", ";
    out += li.name;
  }
  return out.empty() ? "real index " + std::to_string(real_index) : out;
}

// The views refer to string literals and stay valid; an unlisted type code gives "Unknown" instead
// of an error.
std::string_view ColumnTypeName(uint8_t type) {
  switch (type) {
    case col_type::kBoolean: return "Yes/No";
    case col_type::kByte: return "Byte";
    case col_type::kInteger: return "Integer";
    case col_type::kLong: return "Long";
    case col_type::kCurrency: return "Currency";
    case col_type::kSingle: return "Single";
    case col_type::kDouble: return "Double";
    case col_type::kDateTime: return "Date/Time";
    case col_type::kBinary: return "Binary";
    case col_type::kText: return "Text";
    case col_type::kOle: return "OLE";
    case col_type::kMemo: return "Memo";
    case col_type::kGuid: return "Replication ID";
    case col_type::kNumeric: return "Decimal";
    default: return "Unknown";
  }
}
}  // namespace layoutfile
