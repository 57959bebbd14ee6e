/*
 * Converts each value to text and discards the result, so that damage shows up as an exception.
 */
#include "damage/read_all.h"

#include <string>
#include <vector>

namespace damage {

long ReadAll(const layoutfile::Database& db) {
  long values = 0;
  std::vector<std::string> names = db.TableNames();
  // Added by name so that the catalog's own rows are read too.
  names.emplace_back(layoutfile::catalog::kTable);
  for (const std::string& name : names) {
    const layoutfile::TableDef& table = db.Table(name);
    db.Scan(table, [&](const layoutfile::RowView& row) {
      for (const layoutfile::Column& column : table.columns) {
        (void)row.Get(column).AsText();
        ++values;
      }
    });
  }
  return values;
}

}  // namespace damage
