/*
 * Lists the database's tables by scanning the system catalog as a table in its own right. The
 * catalog's definition comes from a fixed page, which gives the column positions needed to decode
 * each row. Rows that do not describe a table are dropped, and the rest are appended in scan
 * order.
 */
#include "layoutfile/table/catalog.h"

#include "layoutfile/error.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/table_def_io.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {

Catalog ReadCatalog(const Pager& pager) {
  Catalog cat;
  cat.definition = ReadTableDef(pager, catalog::kPage, std::string(catalog::kTable));
  const TableDef& def = cat.definition;
  // Returns a position in `def.columns`, not a column number, because Slice and DecodeValue need
  // the column at that same position. The match is case-sensitive.
  auto index_of = [&](std::string_view name) -> size_t {
    for (size_t k = 0; k < def.columns.size(); ++k) {
      if (def.columns[k].name == name) return k;
    }
    pager.Corrupt("the catalog has no column " + std::string(name));
  };
  const size_t id = index_of(catalog::kColId);
  const size_t name = index_of(catalog::kColName);
  const size_t type = index_of(catalog::kColType);
  const size_t flags = index_of(catalog::kColFlags);

  ScanTable(pager, def, [&](const ScannedRow& row) {
    auto get = [&](size_t k) {
      return DecodeValue(pager, def.columns[k], *row.page, row.cracked.Slice(def.columns[k], k));
    };
    const Value t = get(type);
    // The type is decoded first so that rows of other kinds cost no further decoding.
    if (t.kind != Value::Kind::kInt || (t.i & catalog::kTypeMask) != catalog::kTypeTable) return;
    const Value n = get(name);
    const Value i = get(id);
    if (n.kind != Value::Kind::kText || i.kind != Value::Kind::kInt) return;
    const Value f = get(flags);
    // Flags that are null or not an integer count as 0, which makes the entry a user table.
    const uint32_t flag_bits = f.kind == Value::Kind::kInt ? static_cast<uint32_t>(f.i) : 0;
    CatalogEntry e;
    e.name = n.s;
    e.tdef_page = static_cast<uint32_t>(i.i) & catalog::kPageOfIdMask;
    e.user_table = (flag_bits & catalog::kSystemFlags) == 0;
    cat.tables.push_back(std::move(e));
  });
  return cat;
}

}  // namespace layoutfile
