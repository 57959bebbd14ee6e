// A table's definition as plain data: its columns, its indexes (read by
// table_def_io.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/pager/jet_format.h"

namespace layoutfile {

struct Column {
  std::string name;
  uint8_t type = 0;
  uint16_t number = 0;     // col_num: null-mask bit, index references
  uint16_t var_index = 0;  // position in the var-offset list (variable columns)
  uint16_t fixed_offset = 0;
  uint16_t length = 0;
  uint8_t flags = 0;
  uint8_t ext_flags = 0;  // Jet 4
  uint8_t precision = 0;  // Decimal
  uint8_t scale = 0;      // Decimal
  uint16_t sort_order = 0;   // text and memo: 1033 (0x0409) is General
  uint8_t sort_version = 0;  // Jet 4 text and memo: 0 in the General of Jet 4 files

  bool fixed() const { return (flags & col_flag::kFixed) != 0; }
};

struct IndexColumn {
  uint16_t column_number = 0;
  bool ascending = true;
};

// A physical index ("real index"): its key columns and its B-tree.
struct RealIndex {
  std::vector<IndexColumn> columns;
  uint32_t usage_map = 0;  // pg_row
  uint32_t root_page = 0;
  uint8_t flags = 0;
  // Where its definition starts in the table's joined definition pages
  // (the first page whole, then each continuation page from byte 8).
  uint32_t definition_offset = 0;
  bool unique() const { return (flags & index_flag::kUnique) != 0; }
};

// A named index as the user sees it; several can share one real index.
struct LogicalIndex {
  std::string name;
  uint32_t number = 0;
  uint32_t real_index = 0;
  uint8_t type = 0;  // 0 normal, 1 primary key, 2 foreign key
};

// The two usage maps of a long-value (Memo, OLE) column: the pages that
// hold its values, and those of them with room.
struct LongValueMaps {
  uint16_t column_number = 0;
  uint32_t owned = 0;  // pg_row
  uint32_t free_map = 0;
};

struct TableDef {
  std::string name;
  JetVersion version = JetVersion::kJet3;  // of the file it was read from
  uint32_t tdef_page = 0;
  uint8_t table_type = 0;
  uint32_t num_rows = 0;  // as stored; not used to drive a scan
  uint16_t max_cols = 0;
  uint16_t num_var_cols = 0;
  uint32_t usage_map = 0;  // pg_row of the owned-pages map
  uint32_t free_map = 0;
  std::vector<Column> columns;  // in col_num order
  std::vector<RealIndex> real_indexes;
  std::vector<LogicalIndex> indexes;
  // As far as the definition lists them whole: the list ends the
  // definition, and a damaged end only shortens it.
  std::vector<LongValueMaps> long_value_maps;

  // The column of that name, ignoring case; nullptr when there is none.
  const Column* FindColumn(std::string_view name) const;
};

// The names of the logical indexes a real index backs, or "real index N".
std::string RealIndexName(const TableDef& table, size_t real_index);

// The type's name as the engine's designer shows it ("Long", "Text", ...).
std::string_view ColumnTypeName(uint8_t type);

}  // namespace layoutfile
