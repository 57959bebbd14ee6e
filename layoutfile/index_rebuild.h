// Rebuilds the indexes that the index check or the usage-map check finds
// out of step with the rows or the maps, from the rows.
//
// An index is derived data: every entry follows from its table's rows. A
// rebuilt index gets a new tree laid down from all its entries in the shape
// the engine's own appends leave (index/tree_load.h), a usage map that
// lists exactly those pages, and its root in the table's definition; the
// old tree's pages are zeroed and marked free.
// Rows are never changed. Everything of one file goes to the file as one
// commit, or nothing does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/index_check.h"

namespace layoutfile {

class Database;

// Ends the text of a refusal that a rebuild of the file's indexes mends:
// an index that does not match the rows, found before a write.
inline constexpr std::string_view kRebuildMends =
    "Rebuilding the file's indexes from its rows mends that.";

// One index that was (or, in a dry run, would be) rebuilt.
struct RebuiltIndex {
  std::string table;
  std::string index;  // as IndexCheck names it
  std::string why;    // the first thing the checks found wrong with it
  uint32_t old_root = 0;
  uint32_t new_root = 0;
  uint32_t pages = 0;    // of the new tree
  uint64_t entries = 0;
};

struct IndexRebuild {
  // Empty when every index was sound: then nothing was written.
  std::vector<RebuiltIndex> rebuilt;
  // What the checks found that no rebuild mends (pages that the maps of
  // two owners other than an index claim, maps that cannot be read), as
  // CheckUsageMaps words it; nothing is written for these.
  std::vector<IndexProblem> left;
  // Pages of the old trees given back (zeroed, marked free), ascending;
  // the new trees may have taken some of them again.
  std::vector<uint32_t> given_back;
};

// Checks every index of the user tables and of the catalog (as
// CheckIndexes and CheckUsageMaps do) and rebuilds each one found wrong,
// in one commit. Throws, with nothing written: kReadOnly for a read-only
// open; kCorrupt when a table's rows, or a rebuilt index's usage map,
// cannot be read; kDuplicateKey when a unique index would hold one key for
// two rows (both named); kIndexUnsupported for a key the engine cannot
// encode. The error names the index and why.
IndexRebuild RebuildIndexes(const Database& db);

}  // namespace layoutfile
