// A table's definition read from its TDEF page chain, and the one field of
// it the engine writes: an index's root page.
#pragma once

#include <cstdint>
#include <string>

#include "layoutfile/pager/pager.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {

TableDef ReadTableDef(const Pager& pager, uint32_t tdef_page, const std::string& name);

// Points the real-index definition at a new root, among the pages of one
// write. The field may straddle two definition pages.
void WriteIndexRoot(PageEdits& edits, const TableDef& table, const RealIndex& index,
                    uint32_t root);

}  // namespace layoutfile
