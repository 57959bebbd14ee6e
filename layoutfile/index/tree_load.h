// A new index tree laid down from all of its entries at once, in the shape
// the engine leaves an index that grew at its end (and that its compaction
// writes): each page takes entries while they fit with the prefix its first
// and last entries share, the last page of a level shares none (and its last
// entry starts a page of its own when the rest would not fit without one),
// prev/next chains on every level, and node pages with one entry per child
// but the last, which only the tail pointer reaches.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layoutfile/index/entry_bytes.h"
#include "layoutfile/table/page_edits.h"

namespace layoutfile {

struct LoadedTree {
  uint32_t root = 0;
  std::vector<uint32_t> pages;  // every page of the tree, in the order taken
};

// Writes the tree of `entries` (sorted, each a leaf entry) on pages taken
// from `edits` and listed in the usage map at `usage_map`; `owner` is the
// table's definition page. Throws kIndexUnsupported when the map cannot
// list a page or an entry does not fit a page.
LoadedTree LoadTree(PageEdits& edits, uint32_t owner, uint32_t usage_map,
                    const std::vector<std::span<const uint8_t>>& entries, const std::string& where);

}  // namespace layoutfile
