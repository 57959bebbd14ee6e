// One table: its rows on data pages, its indexes, usage maps and TDEF.
#pragma once

#include <cstdint>

#include "tools/mklayout/description.h"
#include "tools/mklayout/page_file.h"

namespace mklayout {

struct TablePages {
  uint32_t tdef = 0;    // already allocated
  uint32_t holder = 0;  // already allocated: receives the usage-map rows
};

void WriteTable(PageFile& file, const TableSpec& table, TablePages pages, bool system,
                uint16_t codepage);

}  // namespace mklayout
