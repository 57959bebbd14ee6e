// Writes new whole-number values into one column of existing rows, in place.
//
// Only the value's own bytes change (plus the matching index leaf entries
// where the column is indexed). Every change is checked before the first
// byte is written; a failure midway restores what was already written.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "layoutfile/database.h"

namespace layoutfile {

struct KeyChange {
  RowId row;
  int64_t old_key = 0;  // what the caller read; the file must still hold it
  int64_t new_key = 0;
};

// Applies all changes to `column` of `table` and flushes the file once.
// Throws kReadOnly when the database was opened read-only, kTypeMismatch when
// a value does not fit the column, kDataChanged when a row no longer holds
// its old value, kIndexUnsupported when an index cannot be kept consistent
// in place. In every one of those cases the file is unchanged.
void ApplyKeyChanges(const Database& db, std::string_view table, std::string_view column,
                     const std::vector<KeyChange>& changes);

}  // namespace layoutfile
