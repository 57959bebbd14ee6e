// Index B-trees: sorted leaf pages, and node levels above them when one
// leaf is not enough.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mklayout/page_file.h"
#include "tools/mklayout/row_encoder.h"

namespace mklayout {

struct IndexKeyColumn {
  const ColumnLayout* column;
  bool ascending = true;
};

struct WrittenIndex {
  uint32_t root = 0;
  std::vector<uint32_t> pages;  // every page of the tree, ascending
};

// Writes the tree for the live rows `rows`, whose header slots are
// `pg_rows`. Keys may be Byte, Integer or Long; `unique` refuses equal keys.
WrittenIndex WriteIndex(PageFile& file, uint32_t tdef_page, const std::vector<IndexKeyColumn>& key,
                        const std::vector<Row>& rows, const std::vector<uint32_t>& pg_rows,
                        bool unique, const std::string& where);

// The key bytes of one value (flag byte included), as index entries hold it.
Bytes EncodeKey(const std::vector<IndexKeyColumn>& key, const Row& row);

}  // namespace mklayout
