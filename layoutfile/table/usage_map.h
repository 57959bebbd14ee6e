// Usage maps: which pages a table (or index) owns.
#pragma once

#include <cstdint>
#include <vector>

#include "layoutfile/pager/pager.h"

namespace layoutfile {

// The bytes of the row that a pg_row pointer names, on a data page.
std::vector<uint8_t> ReadPointedRow(const Pager& pager, uint32_t pg_row, const char* role);

// The pages listed by the usage map stored at `pg_row`, ascending.
std::vector<uint32_t> ReadUsageMap(const Pager& pager, uint32_t pg_row);

}  // namespace layoutfile
