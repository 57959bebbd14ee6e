// Checks a table's indexes against its rows.
//
// The walk starts at each real index's root and visits every node and leaf
// page, in both tree shapes the files hold: a node's last child reached only
// through its tail pointer, or one node entry per child. Every live row must
// have exactly its entry (the key columns encoded as the engine encodes them,
// then the row's header slot), entries must be in order within and across
// pages, node entries must repeat the last entry of their child, the sibling
// chains must agree with the tree, and every page must be listed in the
// index's usage map. A writer runs it before changing an index, so that a
// damaged index is never made worse. The walk is index/index_walk.h, the
// fast match of a healthy index index/leaf_match.h; here they are run, and
// the rows compared with the leaves in full where that match fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layoutfile/index/entry_list.h"
#include "layoutfile/index/leaf_match.h"  // KnownColumn

namespace layoutfile {

class Database;

// One thing wrong with an index.
struct IndexProblem {
  std::string table;
  std::string index;  // the index's name(s) as the user sees them
  uint32_t page = 0;  // the index (or data) page concerned; 0 when none
  std::string what;   // what is wrong, as a sentence without the final stop
};

// What the walk of one real index found.
struct IndexCheck {
  std::string table;
  std::string index;  // names of the logical indexes it backs, or "real index N"
  uint32_t real_index = 0;
  uint32_t root_page = 0;
  uint32_t depth = 0;       // levels from the root down to the leaves
  uint32_t page_count = 0;  // node and leaf pages reached
  uint64_t entries = 0;     // leaf entries
  // False when a key column has a type whose entry bytes the engine cannot
  // produce (Yes/No, Replication ID, Decimal, or text beyond the General
  // sort order): then only structure, order and the row pointers are checked,
  // and `keys_unchecked` says why.
  bool keys_compared = true;
  std::string keys_unchecked;
  // The node and leaf pages the walk reached, ascending; all of the tree's
  // unless `walk_complete` is false.
  std::vector<uint32_t> tree_pages;
  bool walk_complete = true;
  // The rows came from an earlier scan (KnownColumn) and were not read again.
  bool rows_from_scan = false;
  std::vector<IndexProblem> problems;
  // Kept only when asked for, and only where the rows were compared with
  // the leaves in full (the fast match failed) with their keys: every row's
  // expected entry, their order by key, and the rows of a unique index with
  // a null key column. A rebuild lays down its tree
  // from these instead of reading the rows again.
  struct Expected {
    EntryList entries;                // tagged with their row
    std::vector<size_t> order;        // of `entries`, by key
    std::vector<uint32_t> null_keys;  // sorted, possibly repeated
  };
  std::shared_ptr<const Expected> expected;

  bool healthy() const { return problems.empty(); }
};

// Walks real index `real_index` of `table` and compares it with the rows.
// Damage inside the index is reported as problems; an Error is thrown only
// when the table's rows themselves cannot be read. With `known`, an index
// over that column alone is first matched against the rows given there, so
// that a healthy one is vouched for without reading the table again;
// whenever that match fails the rows are read, and what is wrong is told
// exactly as without `known`.
// `keep_expected` keeps the rows' expected entries (see IndexCheck::expected).
IndexCheck CheckIndex(const Database& db, const TableDef& table, size_t real_index,
                      const KnownColumn* known = nullptr, bool keep_expected = false);

// The same for every real index of the table, in definition order.
std::vector<IndexCheck> CheckIndexes(const Database& db, const TableDef& table,
                                     bool keep_expected = false);

}  // namespace layoutfile
