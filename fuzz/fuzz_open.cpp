// Opens arbitrary bytes as a database and reads everything in it. Any outcome
// but a layoutfile::Error (crash, hang, sanitizer report, other exception)
// is a fault in the engine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "settings/settings.h"

namespace {

void ReadEverything(const layoutfile::Database& db) {
  std::vector<std::string> names = db.TableNames();
  names.emplace_back(layoutfile::catalog::kTable);
  for (const std::string& name : names) {
    try {
      const layoutfile::TableDef& table = db.Table(name);
      db.Scan(table, [&](const layoutfile::RowView& row) {
        for (const layoutfile::Column& column : table.columns) {
          layoutfile::Value value = row.Get(column);
          // The formatting paths see every decoded value too.
          (void)value.AsText();
          (void)value.AsNumber();
        }
      });
    } catch (const layoutfile::Error&) {
      // One damaged table must not hide faults in the others.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The seeds carry these passwords; the mutations should get past the check.
  static const std::string kPasswords[] = {std::string(settings::DatabasePassword), "", "Geheim97",
                                           "password"};
  for (const std::string& password : kPasswords) {
    layoutfile::OpenOptions options;
    options.password = password;
    try {
      auto db = layoutfile::Database::OpenBuffer(std::vector<uint8_t>(data, data + size),
                                                 "fuzz.mdb", options);
      ReadEverything(*db);
      return 0;
    } catch (const layoutfile::Error& e) {
      if (e.code() != layoutfile::ErrorCode::kWrongPassword) return 0;
    }
  }
  return 0;
}
