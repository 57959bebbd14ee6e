// Reads a table definition from its TDEF page chain.
#pragma once

#include <string>

#include "layoutfile/pager/pager.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {

TableDef ReadTableDef(const Pager& pager, uint32_t tdef_page, const std::string& name);

}  // namespace layoutfile
