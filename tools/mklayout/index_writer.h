// Index B-trees shaped as the engine leaves an index that grew at its end:
// full leaves, each sharing the prefix of its first and last entries (the
// last page of a level shares none), prev/next chains on every level, and
// node pages with one entry per child except the last, which only the
// page's tail pointer reaches.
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

// How full the pages of a tree are.
struct TreeShape {
  double fill = 1.0;        // share of a page's entry space that may be used
  size_t page_entries = 0;  // at most this many entries on a page; 0: no limit
};

struct WrittenIndex {
  uint32_t root = 0;
  std::vector<uint32_t> pages;  // every page of the tree, ascending
};

// Writes the tree for the live rows `rows`, whose header slots are
// `pg_rows`. Keys may be Byte, Integer, Long, or Text made of the characters
// whose keys layoutfile/index_text_key.h knows; `unique` refuses equal keys.
WrittenIndex WriteIndex(PageFile& file, uint32_t tdef_page, const std::vector<IndexKeyColumn>& key,
                        const std::vector<Row>& rows, const std::vector<uint32_t>& pg_rows,
                        bool unique, const TreeShape& shape, const std::string& where);

// The key bytes of one row (flag bytes included), as index entries hold it.
Bytes EncodeKey(const std::vector<IndexKeyColumn>& key, const Row& row,
                layoutfile::JetVersion version);

}  // namespace mklayout
