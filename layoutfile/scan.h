// Walks a table's live rows in logical order.
#pragma once

#include <functional>

#include "layoutfile/database.h"
#include "layoutfile/pager.h"
#include "layoutfile/row.h"

namespace layoutfile {

// A live row found by a scan: where it is and its columns.
struct ScannedRow {
  RowId id;
  const Page* page = nullptr;  // the page that holds the row's bytes
  RowSlot slot;
  CrackedRow cracked;
};

void ScanTable(const Pager& pager, const TableDef& table,
               const std::function<void(const ScannedRow&)>& visit);

}  // namespace layoutfile
