// Test tool: adds DELTA to every whole-number value of TABLE.COLUMN through
// the engine's in-place writer. Not part of the product.
#include <iostream>
#include <string>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/key_writer.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: kpx-setkey FILE TABLE COLUMN DELTA\n";
    return 2;
  }
  try {
    auto db = layoutfile::Database::Open(argv[1], layoutfile::OpenOptions{"", false});
    const layoutfile::TableDef& t = db->Table(argv[2]);
    const layoutfile::Column* c = t.FindColumn(argv[3]);
    if (!c) throw layoutfile::Error(layoutfile::ErrorCode::kFieldNotFound, argv[3]);
    const int64_t delta = std::stoll(argv[4]);
    std::vector<layoutfile::KeyChange> changes;
    db->Scan(t, [&](const layoutfile::RowView& row) {
      if (auto v = row.Get(*c).AsInteger()) changes.push_back({row.id(), *v, *v + delta});
    });
    layoutfile::ApplyKeyChanges(*db, argv[2], argv[3], changes);
    std::cout << changes.size() << "\n";
    return 0;
  } catch (const layoutfile::Error& e) {
    std::cerr << "kpx-setkey: error " << e.number() << ": " << e.text() << "\n";
    return 2;
  }
}
