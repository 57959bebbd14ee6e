// Opens arbitrary bytes as a database, reads everything in it, checks its
// indexes, and re-keys some buttons in memory. Any outcome but a
// layoutfile::Error (crash, hang, sanitizer report, other exception) is a
// fault in the engine, and so is a repair that changes bytes other than
// keys and index structures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_check.h"
#include "layoutfile/index_rebuild.h"
#include "layoutfile/key_writer.h"
#include "layoutfile/map_check.h"
#include "layoutfile/queries/layout_queries.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/queries/schema.h"
#include "layoutfile/table/page_claims.h"
#include "settings/settings.h"

namespace lf = layoutfile;

namespace {

void ReadEverything(const lf::Database& db) {
  std::vector<std::string> names = db.TableNames();
  names.emplace_back(lf::catalog::kTable);
  std::vector<lf::IndexCheck> checks;
  for (const std::string& name : names) {
    try {
      const lf::TableDef& table = db.Table(name);
      db.Scan(table, [&](const lf::RowView& row) {
        for (const lf::Column& column : table.columns) {
          lf::Value value = row.Get(column);
          // The formatting paths see every decoded value too.
          (void)value.AsText();
          (void)value.AsNumber();
        }
      });
      for (lf::IndexCheck& c : lf::CheckIndexes(db, table)) checks.push_back(std::move(c));
    } catch (const lf::Error&) {
      // One damaged table must not hide faults in the others.
    }
  }
  // The maps against the trees and each other, as check compares them, and
  // the pages a writer would keep out of reach.
  try {
    (void)lf::CheckUsageMaps(db, checks);
  } catch (const lf::Error&) {
  }
  try {
    (void)lf::ClaimedPages(db.pager());
  } catch (const lf::Error&) {
  }
}

// The inspection's queries, and what a page drawing and a repair plan read.
void ReadLayout(const lf::Database& db) {
  namespace schema = lf::schema;
  static constexpr std::string_view kDrawn[] = {schema::kX1, schema::kY1, schema::kX2,
                                                schema::kY2, schema::kButtonName, schema::kKeyData};
  try {
    lf::LayoutQueries queries(db);
    lf::Recordset pages = queries.PageList();
    for (pages.MoveFirst(); !pages.Eof(); pages.MoveNext()) {
      const std::string page = pages.Field(0).AsText();
      (void)queries.InvalidKeys(page);
      (void)queries.InvalidButtons(page);
      (void)queries.DuplicateKeys(page);
      (void)queries.DrawingKeys(page);
      const std::vector<int64_t> faulty = {1, 7, 40};
      (void)queries.CountButtonsByKeys(page, faulty, lf::KeyMatch::kIn);
      (void)queries.ButtonsByKeys(page, faulty, lf::KeyMatch::kNotIn, lf::KeyOrder::kAscending,
                                  kDrawn);
      (void)queries.GraphicLines(page, schema::kLineCoordinates);
    }
  } catch (const lf::Error&) {
  }
}

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "repair changed more than it may: %s\n", what.c_str());
  std::abort();
}

// Whether every byte that differs between the two versions of a button data
// page lies in the keydata field of a row on it.
bool OnlyKeysDiffer(const lf::Pager& pager, const lf::TableDef& table, const lf::Column& key,
                    const lf::Page& before, const lf::Page& after) {
  std::vector<bool> may(before.bytes.size(), false);
  const size_t k = static_cast<size_t>(&key - table.columns.data());
  try {
    const uint32_t rows = lf::RowCount(pager, before);
    for (uint32_t r = 0; r < rows; ++r) {
      const lf::RowSlot slot = lf::ReadRowSlot(pager, before, r);
      if ((slot.entry & lf::row_flag::kFlagMask) == lf::row_flag::kDeleted ||
          lf::IsOverflowPointer(slot.entry)) {
        continue;
      }
      // A damaged row elsewhere on the page gives no byte leave to change,
      // but does not make the writer's changes to the sound rows suspect.
      lf::CrackedRow row;
      try {
        row = lf::CrackRow(pager, table, before, slot);
      } catch (const lf::Error&) {
        continue;
      }
      const lf::ColumnSlice& s = row.columns[k];
      if (!s.present) continue;
      for (uint32_t i = 0; i < s.length && s.offset + i < may.size(); ++i) may[s.offset + i] = true;
    }
  } catch (const lf::Error&) {
    return false;
  }
  for (size_t i = 0; i < may.size(); ++i) {
    if (before.bytes[i] != after.bytes[i] && !may[i]) return false;
  }
  return true;
}

// Re-keys up to six buttons (moving their index entries) and checks which
// pages changed: only key bytes of button rows, index pages, the pages an
// index takes or gives back (global map, usage maps, the table definition
// for a new root), and pages appended for an index.
void RepairInMemory(const std::vector<uint8_t>& image, const lf::OpenOptions& options) {
  lf::OpenOptions writable = options;
  writable.read_only = false;
  auto original = lf::Database::OpenBuffer(image, "fuzz.mdb", options);
  auto db = lf::Database::OpenBuffer(image, "fuzz.mdb", writable);
  const lf::TableDef& table = db->Table(lf::schema::kButtonTable);
  const lf::Column* key = table.FindColumn(lf::schema::kKeyData);
  if (!key) return;
  std::vector<lf::KeyChange> changes;
  db->Scan(table, [&](const lf::RowView& row) {
    if (changes.size() >= 6) return;
    std::optional<int64_t> k = row.Get(*key).AsInteger();
    if (!k) return;
    // Alternating low and high keys move entries across the whole index.
    const int64_t target = changes.size() % 2 ? 35 - 2 * changes.size() : 7 + 2 * changes.size();
    changes.push_back({row.id(), *k, target});
  });
  if (changes.empty()) return;
  // In two calls held in one group, as kpxcheck repair holds its pages: the
  // second call reads what the first one left in memory.
  const std::vector<lf::KeyChange> second(changes.begin() + (changes.size() + 1) / 2, changes.end());
  changes.resize((changes.size() + 1) / 2);
  lf::Pager& pager = db->pager();
  auto pages_now = [&] {
    std::vector<std::vector<uint8_t>> all;
    for (uint32_t n = 0; n < pager.page_count(); ++n) all.push_back(pager.Read(n)->bytes);
    return all;
  };
  // The keys as the layout queries' scan read them, as a repair passes them
  // to the index check; none where that scan refuses the file.
  lf::LayoutQueries queries(*db);
  std::optional<lf::KnownColumn> known;
  try {
    known = queries.KnownKeys();
  } catch (const lf::Error&) {
  }
  pager.BeginGroup();
  try {
    lf::ApplyKeyChanges(*db, table.name, key->name, changes, known ? &*known : nullptr);
  } catch (const lf::Error&) {
    // A refusal must leave every byte as it was.
    pager.WriteGroup();
    const lf::Pager& p = db->pager();
    if (p.page_count() != original->pager().page_count()) Fault("a refused repair grew the file");
    for (uint32_t n = 0; n < p.page_count(); ++n) {
      if (p.Read(n)->bytes != original->pager().Read(n)->bytes) {
        Fault("a refused repair changed page " + std::to_string(n));
      }
    }
    return;
  }
  if (!second.empty()) {
    const auto after_first = pages_now();
    try {
      lf::ApplyKeyChanges(*db, table.name, key->name, second);
    } catch (const lf::Error&) {
      if (pages_now() != after_first) Fault("a refused second repair changed the held pages");
    }
  }
  pager.WriteGroup();

  const lf::Pager& before = original->pager();
  const lf::Pager& after = db->pager();
  const lf::TableDef& def = original->Table(table.name);
  std::vector<uint32_t> structure = {lf::usage_map::kGlobalMapPage, def.tdef_page};
  for (const lf::RealIndex& ri : def.real_indexes) structure.push_back(lf::PageOf(ri.usage_map));
  for (uint32_t n = 0; n < after.page_count(); ++n) {
    auto now = after.Read(n);
    const uint8_t type = now->bytes[0];
    if (n >= before.page_count()) {
      if (type != lf::page_type::kIndexNode && type != lf::page_type::kIndexLeaf &&
          type != lf::page_type::kUsageBitmap) {
        Fault("appended page " + std::to_string(n) + " of type " + std::to_string(type));
      }
      continue;
    }
    auto was = before.Read(n);
    if (was->bytes == now->bytes) continue;
    const uint8_t old_type = was->bytes[0];
    const bool index_page = old_type == lf::page_type::kIndexNode ||
                            old_type == lf::page_type::kIndexLeaf ||
                            type == lf::page_type::kIndexNode || type == lf::page_type::kIndexLeaf;
    bool structural = index_page;
    for (uint32_t s : structure) structural = structural || s == n;
    if (structural) continue;
    if (old_type == lf::page_type::kData && OnlyKeysDiffer(before, def, def.columns[key - table.columns.data()], *was, *now)) {
      continue;
    }
    Fault("page " + std::to_string(n) + " (type " + std::to_string(old_type) + ")");
  }
}

// Rebuilds the damaged indexes in memory: a refusal leaves every page as
// it was; a rebuild leaves each rebuilt index consistent with its rows and
// maps, and the rows as they were.
void HealInMemory(const std::vector<uint8_t>& image, const lf::OpenOptions& options) {
  lf::OpenOptions writable = options;
  writable.read_only = false;
  auto original = lf::Database::OpenBuffer(image, "fuzz.mdb", options);
  auto db = lf::Database::OpenBuffer(image, "fuzz.mdb", writable);
  lf::IndexRebuild heal;
  try {
    heal = lf::RebuildIndexes(*db);
  } catch (const lf::Error&) {
    const lf::Pager& p = db->pager();
    if (p.page_count() != original->pager().page_count()) Fault("a refused rebuild grew the file");
    for (uint32_t n = 0; n < p.page_count(); ++n) {
      if (p.Read(n)->bytes != original->pager().Read(n)->bytes) {
        Fault("a refused rebuild changed page " + std::to_string(n));
      }
    }
    return;
  }
  if (heal.rebuilt.empty()) {
    for (uint32_t n = 0; n < db->pager().page_count(); ++n) {
      if (db->pager().Read(n)->bytes != original->pager().Read(n)->bytes) {
        Fault("a rebuild of nothing changed page " + std::to_string(n));
      }
    }
    return;
  }
  std::vector<std::string> names = db->TableNames();
  names.emplace_back(lf::catalog::kTable);
  std::vector<lf::IndexCheck> checks;
  for (const std::string& name : names) {
    const lf::TableDef& table = db->Table(name);
    for (lf::IndexCheck& c : lf::CheckIndexes(*db, table)) checks.push_back(std::move(c));
    std::string rows_before, rows_after;
    const auto rows = [](const lf::Database& d, const lf::TableDef& t, std::string& out) {
      d.Scan(t, [&](const lf::RowView& row) {
        for (const lf::Column& column : t.columns) out += row.Get(column).AsText() + "|";
      });
    };
    rows(*original, original->Table(name), rows_before);
    rows(*db, table, rows_after);
    if (rows_before != rows_after) Fault("a rebuild changed the rows of table '" + name + "'");
  }
  (void)lf::CheckUsageMaps(*db, checks);
  for (const lf::RebuiltIndex& r : heal.rebuilt) {
    for (const lf::IndexCheck& c : checks) {
      if (c.table == r.table && c.index == r.index && !c.healthy()) {
        Fault("the rebuilt index '" + r.index + "' of table '" + r.table + "' is not sound: " +
              c.problems.front().what);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The seeds carry these passwords; the mutations should get past the check.
  static const std::string kPasswords[] = {std::string(settings::DatabasePassword), "", "Geheim97",
                                           "password"};
  const std::vector<uint8_t> image(data, data + size);
  for (const std::string& password : kPasswords) {
    lf::OpenOptions options;
    options.password = password;
    try {
      auto db = lf::Database::OpenBuffer(image, "fuzz.mdb", options);
      ReadEverything(*db);
      ReadLayout(*db);
    } catch (const lf::Error& e) {
      if (e.code() == lf::ErrorCode::kWrongPassword) continue;
      return 0;
    }
    try {
      RepairInMemory(image, options);
    } catch (const lf::Error&) {
      // Opening or scanning the button table failed: a refusal, as it should be.
    }
    try {
      HealInMemory(image, options);
    } catch (const lf::Error&) {
      // The file (or, after a rebuild, a table's rows) cannot be read at all.
    }
    return 0;
  }
  return 0;
}
