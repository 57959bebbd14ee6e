// Column placement in a table and the byte layout of its rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layoutfile/pager/jet_format.h"
#include "tools/mklayout/description.h"
#include "tools/mklayout/long_values.h"

namespace mklayout {

struct ColumnLayout {
  ColumnSpec spec;
  uint8_t code = 0;           // col_type
  uint16_t number = 0;        // col_num: null-mask bit, index references
  uint16_t var_index = 0;     // variable columns: place in the offset list
  uint16_t fixed_offset = 0;  // fixed columns: after the column-count field
  uint16_t length = 0;        // descriptor length
  uint8_t flags = 0;
  uint8_t ext_flags = 0;  // Jet 4
  bool fixed() const { return (flags & layoutfile::col_flag::kFixed) != 0; }
};

struct TableLayout {
  std::vector<ColumnLayout> columns;  // in col_num order
  uint16_t num_var = 0;
  uint16_t fixed_size = 0;
};

// Assigns numbers, fixed offsets and var indexes; checks names and sizes.
TableLayout LayOutColumns(const TableSpec& table, const layoutfile::FormatConstants& format);

// Text of a name or value in the format's text encoding.
Bytes EncodeText(const std::string& utf8, const layoutfile::FormatConstants& format,
                 uint16_t codepage, const std::string& what);

struct RowContext {
  const layoutfile::FormatConstants& format;
  uint16_t codepage;
  std::vector<LongValueWriter>& long_values;  // by column number
};

// The stored bytes of one row; `where` names the row in messages.
Bytes EncodeRow(const TableLayout& layout, const Row& row, RowContext& ctx,
                const std::string& where);

// Name of a column type as the description spells it ("Long", "Text", ...).
std::string TypeName(ColumnType type);

}  // namespace mklayout
