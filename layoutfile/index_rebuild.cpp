// Rebuilding damaged indexes from the rows (see index_rebuild.h).
#include "layoutfile/index_rebuild.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/tree_load.h"
#include "layoutfile/index/tree_pages.h"
#include "layoutfile/map_check.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/catalog.h"
#include "layoutfile/table/page_claims.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/table_def_io.h"
#include "layoutfile/table/usage_map.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {
namespace {

constexpr std::string_view kNothingWritten = "Nothing was written.";
// Marks a commit's failure, whose text is the pager's own.
constexpr const char* kCommitFailed = "The indexes were not rebuilt.";

std::string RowText(uint32_t pg_row) {
  return "page " + std::to_string(PageOf(pg_row)) + " row " + std::to_string(RowOf(pg_row));
}

// One index to rebuild, and what is known of it before the first write.
struct Target {
  const TableDef* table = nullptr;
  size_t real_index = 0;
  std::string name;
  std::string where;  // "'I' of table 'T' in 'F'"
  std::string why;
  std::vector<const Column*> columns;
  std::vector<uint32_t> listed;     // pages its usage map lists now
  std::vector<uint32_t> old_tree;   // pages its tree reached
  std::vector<EntryBytes> entries;  // from the rows, sorted
  std::set<uint32_t> null_keys;     // unique index: rows with a null key column
  // The entries as the check made them, when it did; else `entries`.
  std::shared_ptr<const IndexCheck::Expected> from_check;
  std::vector<std::span<const uint8_t>> sorted;  // the entries in key order
  uint32_t old_root = 0;
  uint32_t new_pages = 0;
  uint32_t new_root = 0;

  const RealIndex& index() const { return table->real_indexes[real_index]; }
};

std::vector<const Column*> KeyColumns(const Database& db, const TableDef& table,
                                      size_t real_index) {
  std::vector<const Column*> out;
  for (const IndexColumn& ic : table.real_indexes[real_index].columns) {
    const Column* col = nullptr;
    for (const Column& c : table.columns) {
      if (c.number == ic.column_number) col = &c;
    }
    if (!col) {
      throw Error(ErrorCode::kCorrupt, "Cannot rebuild the index '" + RealIndexName(table, real_index) +
                                           "' of table '" + table.name + "' in '" + db.name() +
                                           "': it names a field the table does not have.");
    }
    out.push_back(col);
  }
  return out;
}

// The key values of one row, as text for a message.
std::string KeyText(const std::vector<const Column*>& columns, const std::vector<Value>& values) {
  std::string out;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k) out += ", ";
    out += columns[k]->name + " " + (values[k].IsNull() ? "null" : values[k].AsText());
  }
  return out;
}

// The rows of a table that cannot be read: its indexes cannot follow them.
Error UnreadableRows(const Database& db, const TableDef& table, const Error& e) {
  return Error(ErrorCode::kCorrupt, "The rows of table '" + table.name + "' in '" + db.name() +
                                        "' cannot be read (" + e.text() +
                                        "), so its indexes cannot be rebuilt from them: the "
                                        "table is damaged, not its index.");
}

// Every target index of one table gets its entries from one scan of its rows.
void ReadEntries(const Database& db, const TableDef& table, std::vector<Target*>& targets) {
  const Pager& pager = db.pager();
  std::vector<std::vector<ColumnRef>> refs;
  for (Target* t : targets) {
    refs.emplace_back();
    for (const Column* c : t->columns) refs.back().emplace_back(*c);
  }
  std::vector<Value> values;
  try {
    ScanRows(pager, table, [&](const ScannedRow& row) {
      const uint32_t slot = MakePgRow(row.id.page, row.id.row);
      for (size_t i = 0; i < targets.size(); ++i) {
        Target& t = *targets[i];
        values.resize(t.columns.size());
        bool all_null = true;
        bool any_null = false;
        for (size_t k = 0; k < t.columns.size(); ++k) {
          values[k] = DecodeValue(pager, *t.columns[k], *row.page, row.cracked.Slice(refs[i][k]));
          all_null = all_null && values[k].IsNull();
          any_null = any_null || values[k].IsNull();
        }
        if ((t.index().flags & index_flag::kIgnoreNulls) != 0 && all_null) continue;
        if (any_null && t.index().unique()) t.null_keys.insert(slot);
        try {
          t.entries.emplace_back();
          AppendIndexEntry(table, t.index(), values, row.id.page, row.id.row, t.where,
                           t.entries.back());
        } catch (const Error& e) {
          if (e.code() != ErrorCode::kIndexUnsupported) throw;
          throw Error(e.code(), "Cannot rebuild the index " + t.where + ": the row at " +
                                    RowText(slot) + " has a key the engine cannot encode (" +
                                    e.text() + ")");
        }
      }
    });
  } catch (const Error& e) {
    if (e.code() != ErrorCode::kCorrupt && e.code() != ErrorCode::kDataChanged) throw;
    throw Error(ErrorCode::kCorrupt, "The rows of table '" + table.name + "' in '" + db.name() +
                                         "' cannot be read (" + e.text() +
                                         "), so its indexes cannot be rebuilt from them: the "
                                         "table is damaged, not its index. Nothing was "
                                         "written.");
  }
}

// A unique index must not get one key for two rows; which of them is to
// change is the user's to decide.
void RefuseSharedKeys(const Database& db, Target& t) {
  if (!t.index().unique()) return;
  for (size_t i = 1; i < t.sorted.size(); ++i) {
    const std::span<const uint8_t> a = t.sorted[i - 1];
    const std::span<const uint8_t> b = t.sorted[i];
    if (a.size() != b.size() ||
        !std::equal(a.begin(), a.end() - kRowPointerSize, b.begin())) {
      continue;
    }
    const uint32_t ra = RowPointerOf(a);
    const uint32_t rb = RowPointerOf(b);
    if (t.null_keys.count(ra) || t.null_keys.count(rb)) continue;
    std::string key;
    ScanRows(db.pager(), *t.table, [&](const ScannedRow& row) {
      if (!key.empty() || MakePgRow(row.id.page, row.id.row) != ra) return;
      std::vector<Value> values;
      for (const Column* c : t.columns) {
        values.push_back(DecodeValue(db.pager(), *c, *row.page, row.cracked.Slice(ColumnRef(*c))));
      }
      key = KeyText(t.columns, values);
    });
    throw Error(ErrorCode::kDuplicateKey,
                "Cannot rebuild the unique index " + t.where + ": the rows at " + RowText(ra) +
                    " and " + RowText(rb) + " hold the same key (" + key +
                    "). Change one of them first.");
  }
}

// The indexes to rebuild: those with problems of their own, and those
// whose usage map claims a page that another owner's map claims too.
std::vector<Target> FindTargets(const Database& db, PageClaims& claims,
                                std::vector<IndexProblem>& left) {
  std::vector<std::string> tables = db.TableNames();
  tables.emplace_back(catalog::kTable);
  std::vector<IndexCheck> checks;
  std::vector<const TableDef*> owners;
  std::set<uint32_t> seen;  // a damaged catalog may name a table twice
  for (const std::string& name : tables) {
    const TableDef& table = db.Table(name);
    if (!seen.insert(table.tdef_page).second) continue;
    std::vector<IndexCheck> found;
    try {
      // The rows' entries the check made are kept for the rebuild.
      found = CheckIndexes(db, table, true);  // throws only when the rows cannot be read
    } catch (const Error& e) {
      throw UnreadableRows(db, table, e);
    }
    for (IndexCheck& c : found) {
      if (c.healthy()) c.expected.reset();  // rebuilt only for a page claimed twice: read again
      checks.push_back(std::move(c));
      owners.push_back(&table);
    }
  }
  const std::vector<IndexProblem> maps = CheckUsageMaps(db, checks);

  // The maps of every table, as the usage-map check reads them.
  std::vector<std::string> all = db.AllTableNames();
  all.emplace(all.begin(), catalog::kTable);
  std::set<uint32_t> definitions;
  for (const std::string& name : all) {
    const TableDef& t = db.Table(name);
    if (definitions.insert(t.tdef_page).second) claims.Add(db.pager(), t, nullptr);
  }
  std::map<std::pair<std::string, size_t>, std::string> twice;  // index: why
  // A page claimed twice is mended when one of its claimants is an index
  // the rebuild takes on (it is rebuilt, or the rebuild is refused).
  std::set<std::string> mended;
  const std::set<std::string> checked(tables.begin(), tables.end());
  for (const ClaimConflict& k : claims.conflicts()) {
    const MapClaimant& a = claims.claimants()[k.first];
    const MapClaimant& b = claims.claimants()[k.second];
    const std::string why = "page " + std::to_string(k.page) + " is claimed by both " + a.Name() +
                            " and " + b.Name();
    for (const MapClaimant* m : {&a, &b}) {
      if (!m->real_index || !checked.count(m->table)) continue;
      twice.emplace(std::make_pair(m->table, *m->real_index), why);
      mended.insert(why);
    }
  }

  for (const IndexProblem& p : maps) {
    if (!mended.count(p.what)) left.push_back(p);
  }
  std::vector<Target> out;
  for (size_t i = 0; i < checks.size(); ++i) {
    IndexCheck& c = checks[i];
    auto conflict = twice.find({c.table, c.real_index});
    if (c.healthy() && conflict == twice.end()) continue;
    Target t;
    t.table = owners[i];
    t.real_index = c.real_index;
    t.name = c.index;
    t.where = "'" + c.index + "' of table '" + c.table + "' in '" + db.name() + "'";
    t.why = c.healthy() ? conflict->second : c.problems.front().what;
    t.old_tree = c.tree_pages;
    t.columns = KeyColumns(db, *t.table, t.real_index);
    t.old_root = t.index().root_page;
    if (c.expected) {
      t.from_check = std::move(c.expected);
      t.null_keys.insert(t.from_check->null_keys.begin(), t.from_check->null_keys.end());
      t.sorted.reserve(t.from_check->order.size());
      for (size_t k : t.from_check->order) t.sorted.push_back(t.from_check->entries.at(k));
    }
    bool found = false;
    for (size_t m = 0; m < claims.claimants().size(); ++m) {
      const MapClaimant& map = claims.claimants()[m];
      if (map.real_index == c.real_index && map.table == c.table) {
        t.listed = claims.Listed(m);
        found = true;
      }
    }
    // The new tree is listed in the index's own map row: it must be one.
    try {
      if (!found || t.index().usage_map == 0) throw Error(ErrorCode::kCorrupt, "it has none");
      ReadUsageMap(db.pager(), t.index().usage_map);
    } catch (const Error& e) {
      throw Error(ErrorCode::kCorrupt, "Cannot rebuild the index " + t.where +
                                           ": its usage map cannot be read (" + e.text() +
                                           ").");
    }
    out.push_back(std::move(t));
  }
  return out;
}

void Build(PageEdits& edits, Target& t) {
  const LoadedTree tree =
      LoadTree(edits, t.table->tdef_page, t.index().usage_map, t.sorted, t.where);
  t.new_root = tree.root;
  t.new_pages = static_cast<uint32_t>(tree.pages.size());
  WriteIndexRoot(edits, *t.table, t.index(), t.new_root);
}

// The work before the commit: on any refusal nothing has been written.
IndexRebuild Rebuild(const Database& db);

}  // namespace

IndexRebuild RebuildIndexes(const Database& db) {
  try {
    return Rebuild(db);
  } catch (const Error& e) {
    if (e.text().find(kNothingWritten) != std::string::npos ||
        e.text().find(kCommitFailed) != std::string::npos) {
      throw;
    }
    throw Error(e.code(), e.text() + " " + std::string(kNothingWritten));
  }
}

namespace {

IndexRebuild Rebuild(const Database& db) {
  Pager& pager = db.pager();
  if (!pager.writable()) {
    throw Error(ErrorCode::kReadOnly, "Cannot rebuild the indexes of '" + db.name() +
                                          "': the file is read-only or was opened read-only.");
  }
  PageClaims claims;
  IndexRebuild out;
  std::vector<Target> targets = FindTargets(db, claims, out.left);
  if (targets.empty()) return out;

  // Every entry is made, and every refusal found, before the first write.
  std::map<const TableDef*, std::vector<Target*>> by_table;
  for (Target& t : targets) {
    if (!t.from_check) by_table[t.table].push_back(&t);
  }
  for (auto& [table, list] : by_table) ReadEntries(db, *table, list);
  for (Target& t : targets) {
    if (!t.from_check) {
      std::sort(t.entries.begin(), t.entries.end());
      t.sorted.assign(t.entries.begin(), t.entries.end());
    }
    RefuseSharedKeys(db, t);
  }

  // Which maps and trees keep their pages: those of every other owner.
  std::set<std::pair<std::string, size_t>> rebuilt;
  for (const Target& t : targets) rebuilt.insert({t.table->name, t.real_index});
  std::set<uint32_t> old_pages;  // of the rebuilt indexes' trees and maps
  for (const Target& t : targets) {
    old_pages.insert(t.old_tree.begin(), t.old_tree.end());
    old_pages.insert(t.listed.begin(), t.listed.end());
  }
  // A free-space map lists only pages its table owns; one of the old pages
  // that it lists beside them leaves it (the table never wrote rows there).
  std::vector<std::pair<uint32_t, uint32_t>> strays;  // free-space map, page
  std::set<uint32_t> kept;
  {
    std::vector<std::string> all = db.AllTableNames();
    all.emplace(all.begin(), catalog::kTable);
    std::set<uint32_t> definitions;
    for (const std::string& name : all) {
      const TableDef& table = db.Table(name);
      if (!definitions.insert(table.tdef_page).second) continue;
      std::vector<uint32_t> owned;
      for (const TableMapRef& ref : TableMaps(table)) {
        if (ref.pg_row == 0) continue;
        if (ref.kind == TableMapRef::Kind::kIndex && rebuilt.count({table.name, ref.number})) {
          continue;
        }
        std::vector<uint32_t> listed;
        try {
          listed = ReadUsageMap(pager, ref.pg_row);
        } catch (const Error&) {
          continue;  // claims nothing, as the usage-map check takes it
        }
        if (ref.kind == TableMapRef::Kind::kOwned) owned = listed;
        for (uint32_t page : listed) {
          if (ref.kind == TableMapRef::Kind::kFreeSpace && old_pages.count(page) &&
              !std::binary_search(owned.begin(), owned.end(), page)) {
            strays.emplace_back(ref.pg_row, page);
            continue;
          }
          kept.insert(page);
        }
      }
    }
  }
  std::vector<uint32_t> other_trees;
  {
    std::vector<std::string> all = db.AllTableNames();
    all.emplace_back(catalog::kTable);
    for (const std::string& name : all) {
      const TableDef& table = db.Table(name);
      for (size_t k = 0; k < table.real_indexes.size(); ++k) {
        if (rebuilt.count({table.name, k})) continue;
        AddTreePages(pager, table.real_indexes[k].root_page, other_trees);
      }
    }
  }
  kept.insert(other_trees.begin(), other_trees.end());

  PageEdits edits(pager);
  edits.AlsoClaimed([other_trees] { return other_trees; });
  for (const auto& [map, page] : strays) edits.SetMapBit(map, page, false);
  // The old trees leave their maps, and their pages are given back empty.
  std::set<uint32_t> given;
  for (Target& t : targets) {
    for (uint32_t page : t.listed) edits.SetMapBit(t.index().usage_map, page, false);
    std::vector<uint32_t> own = t.old_tree;
    own.insert(own.end(), t.listed.begin(), t.listed.end());
    for (uint32_t page : own) {
      if (page <= usage_map::kGlobalMapPage || page >= pager.page_count() || kept.count(page) ||
          given.count(page)) {
        continue;
      }
      const uint8_t type = edits.Get(page).bytes[0];
      if (type != page_type::kIndexNode && type != page_type::kIndexLeaf) continue;
      edits.Edit(page).bytes.assign(pager.format().page_size, 0);
      edits.Give(page);
      given.insert(page);
    }
  }
  for (Target& t : targets) Build(edits, t);
  try {
    edits.Commit();
  } catch (const Error& e) {
    // The journal puts back what a failed commit had begun; the pager's
    // text says how far it got.
    throw Error(e.code(), e.text() + " " + kCommitFailed);
  }

  for (const Target& t : targets) {
    db.NoteIndexRoot(*t.table, t.real_index, t.new_root);
    out.rebuilt.push_back({t.table->name, t.name, t.why, t.old_root, t.new_root, t.new_pages,
                           static_cast<uint64_t>(t.sorted.size())});
  }
  out.given_back.assign(given.begin(), given.end());
  return out;
}

}  // namespace

}  // namespace layoutfile
