// Writes new whole-number values into one column of existing rows, in place.
//
// Only the value's own bytes change, and where the column is indexed, the
// index pages that keep its entries in order (index_tree.h). Every change is
// checked before the first byte is written, and all pages of one call go to
// the file as one commit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/index_check.h"

namespace layoutfile {

struct KeyChange {
  RowId row;
  int64_t old_key = 0;  // what the caller read; the file must still hold it
  int64_t new_key = 0;
};

// Applies all changes to `column` of `table` and flushes the file once.
// Throws kReadOnly when the database was opened read-only, kTypeMismatch when
// a value does not fit the column, kDataChanged when a row no longer holds
// its old value, kCorrupt when an index covering the column does not match
// the rows already, kDuplicateKey when a unique index would hold one key
// twice, kIndexUnsupported when an index cannot be kept consistent. In every
// one of those cases the file is unchanged. `known`: the column's values as
// a scan of this open file read them, for the check of an index over the
// column alone before its first change (index_check.h).
void ApplyKeyChanges(const Database& db, std::string_view table, std::string_view column,
                     const std::vector<KeyChange>& changes, const KnownColumn* known = nullptr);

}  // namespace layoutfile
