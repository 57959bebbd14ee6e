// The address of a row, shared by the scan, the indexes and the database.
#pragma once

#include <cstdint>

namespace layoutfile {

// Where a row lives: the slot that indexes and the scan know (header), and
// the slot that holds its bytes, which differs for a relocated row.
struct RowId {
  uint32_t page = 0;
  uint16_t row = 0;
  uint32_t data_page = 0;
  uint16_t data_row = 0;
  friend bool operator==(const RowId&, const RowId&) = default;
};

}  // namespace layoutfile
