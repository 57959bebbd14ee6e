// Table-definition pages, continued on further pages when one is not enough.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mklayout/page_file.h"
#include "tools/mklayout/row_encoder.h"

namespace mklayout {

struct TdefIndex {
  std::string name;
  std::vector<std::pair<uint16_t, bool>> columns;  // col_num, ascending
  uint32_t usage_map = 0;                          // pg_row
  uint32_t root = 0;
  uint8_t flags = 0;
  bool primary = false;
};

// Where the LVAL pages of one Memo or OLE column are listed.
struct TdefLongValueMaps {
  uint16_t column = 0;    // col_num
  uint32_t owned = 0;     // pg_row
  uint32_t free_map = 0;  // pg_row
};

struct TdefContents {
  const TableLayout* layout = nullptr;
  uint8_t table_type = 0;
  uint32_t num_rows = 0;
  uint32_t last_autonumber = 0;  // the highest AutoNumber handed out
  uint32_t usage_map = 0;  // pg_row
  uint32_t free_map = 0;   // pg_row
  std::vector<TdefIndex> indexes;
  std::vector<TdefLongValueMaps> long_value_maps;
  uint16_t codepage = 1252;
};

// Writes the definition starting at `first_page`; continuation pages are
// allocated from `file`.
void WriteTdef(PageFile& file, uint32_t first_page, const TdefContents& def,
               const std::string& where);

}  // namespace mklayout
