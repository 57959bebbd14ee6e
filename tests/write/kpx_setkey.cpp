// Test tool: adds DELTA to every whole-number value of TABLE.COLUMN through
// the engine's writer, or with DELTA "mirror" turns each value v into -v-1
// (reversing the order, so that every index entry moves). Then every index
// of the table must still match its rows. Not part of the product.
#include <iostream>
#include <string>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_check.h"
#include "layoutfile/key_writer.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: kpx-setkey FILE TABLE COLUMN DELTA|mirror\n";
    return 2;
  }
  try {
    std::vector<layoutfile::KeyChange> changes;
    {
      auto db = layoutfile::Database::Open(argv[1], layoutfile::OpenOptions{"", false});
      const layoutfile::TableDef& t = db->Table(argv[2]);
      const layoutfile::Column* c = t.FindColumn(argv[3]);
      if (!c) throw layoutfile::Error(layoutfile::ErrorCode::kFieldNotFound, argv[3]);
      const bool mirror = std::string(argv[4]) == "mirror";
      const int64_t delta = mirror ? 0 : std::stoll(argv[4]);
      db->Scan(t, [&](const layoutfile::RowView& row) {
        if (auto v = row.Get(*c).AsInteger()) {
          changes.push_back({row.id(), *v, mirror ? -*v - 1 : *v + delta});
        }
      });
      layoutfile::ApplyKeyChanges(*db, argv[2], argv[3], changes);
    }
    auto db = layoutfile::Database::Open(argv[1], layoutfile::OpenOptions{});
    for (const layoutfile::IndexCheck& check : layoutfile::CheckIndexes(*db, db->Table(argv[2]))) {
      if (!check.healthy()) {
        std::cerr << "kpx-setkey: index " << check.index << ": " << check.problems.front().what << "\n";
        return 1;
      }
    }
    std::cout << changes.size() << "\n";
    return 0;
  } catch (const layoutfile::Error& e) {
    std::cerr << "kpx-setkey: error " << e.number() << ": " << e.text() << "\n";
    return 2;
  }
}
