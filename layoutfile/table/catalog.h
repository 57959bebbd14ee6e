// The system catalog MSysObjects: which tables exist and where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layoutfile/pager/pager.h"
#include "layoutfile/table/table_def.h"

namespace layoutfile {

struct CatalogEntry {
  std::string name;
  uint32_t tdef_page = 0;
  bool user_table = false;
};

// The tables of the catalog, in catalog order, and the catalog's own
// definition.
struct Catalog {
  TableDef definition;
  std::vector<CatalogEntry> tables;
};

Catalog ReadCatalog(const Pager& pager);

}  // namespace layoutfile
