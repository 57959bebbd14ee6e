#include "layoutfile/key_writer.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "layoutfile/error.h"
#include "layoutfile/index_check.h"
#include "layoutfile/index_rebuild.h"
#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/index_tree.h"
#include "layoutfile/index/tree_pages.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/table_def_io.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {
namespace {

// One row's entry in one index: before and after the change.
struct Move {
  EntryBytes before;
  EntryBytes after;
  bool null_key = false;  // a key column is null: a unique index allows that twice
};

// An entry whose other key columns the writer cannot encode (text, ...): it
// is found by its row pointer and the written column's bytes, which sit a
// known distance from the entry's start or from its end.
struct Located {
  uint32_t pointer;  // the row's pg_row, as its entries end
  EntryBytes part_before;
  EntryBytes part_after;
  std::optional<size_t> from_start;  // bytes before the written column's part
  std::optional<size_t> from_end;    // bytes after it, the row pointer included
  bool null_key = false;
  bool found = false;
};

// A real index whose key includes the written column.
struct CoveringIndex {
  size_t number = 0;
  const RealIndex* index = nullptr;
  std::string name;
  std::string where;  // "'name' of table 'T' in 'F'"
  std::vector<const Column*> columns;
  size_t written = 0;          // position of the written column in the key
  bool whole_numbers = true;   // every key column encodes here
  std::vector<Move> moves;
  std::vector<Located> located;
};

uint32_t Pointer(uint32_t page, uint16_t row) {
  uint8_t bytes[kRowPointerSize];
  AppendRowPointer(page, row, bytes);
  return RowPointerOf(bytes);
}

// Entries that only differ in the written column's part, found in one pass.
void LocateEntries(IndexTree& tree, CoveringIndex& ci) {
  std::map<uint32_t, Located*> by_pointer;
  for (Located& l : ci.located) by_pointer[l.pointer] = &l;
  tree.ForEachEntry([&](const EntryBytes& e) {
    if (e.size() < kRowPointerSize + 1) return;
    auto it = by_pointer.find(RowPointerOf(std::span<const uint8_t>(e.data(), e.size())));
    if (it == by_pointer.end()) return;
    Located& l = *it->second;
    const size_t n = l.part_before.size();
    size_t at = 0;
    if (l.from_start) {
      at = *l.from_start;
    } else if (e.size() >= *l.from_end + n) {
      at = e.size() - *l.from_end - n;
    } else {
      return;
    }
    if (at + n > e.size() - 4 || !std::equal(l.part_before.begin(), l.part_before.end(),
                                              e.begin() + static_cast<long>(at))) {
      return;
    }
    Move m;
    m.before = e;
    m.after = e;
    std::copy(l.part_after.begin(), l.part_after.end(), m.after.begin() + static_cast<long>(at));
    m.null_key = l.null_key;
    l.found = true;
    ci.moves.push_back(std::move(m));
  });
  for (const Located& l : ci.located) {
    if (!l.found) {
      throw Error(ErrorCode::kDataChanged, "The index " + ci.where +
                                               " has no entry for a row being updated: the file "
                                               "changed or its index is damaged. " +
                                               std::string(kRebuildMends));
    }
  }
}

// Returns the index's root after the change.
uint32_t UpdateIndex(PageEdits& edits, const TableDef& table, CoveringIndex& ci) {
  IndexTree tree(edits, table.tdef_page, ci.index->root_page, ci.index->usage_map, ci.where);
  if (!ci.located.empty()) LocateEntries(tree, ci);
  // A unique key may be taken over from a row that gives it up in the same
  // call, never from one that keeps it, and only by one row.
  if (ci.index->unique()) {
    const auto pointer_of = [](const EntryBytes& e) {
      return RowPointerOf(std::span<const uint8_t>(e.data(), e.size()));
    };
    std::set<uint32_t> moving;
    for (const Move& m : ci.moves) {
      if (m.before != m.after) moving.insert(pointer_of(m.before));
    }
    std::set<EntryBytes> keys;
    for (const Move& m : ci.moves) {
      if (m.null_key || m.before == m.after) continue;
      const EntryBytes key(m.after.begin(), m.after.end() - kRowPointerSize);
      bool taken = !keys.insert(key).second;
      if (!taken) {
        if (auto holder = tree.FindKey(key)) taken = !moving.count(pointer_of(*holder));
      }
      if (taken) {
        throw Error(ErrorCode::kDuplicateKey,
                    "The change would give two rows the same key in the unique index " +
                        ci.where + ".");
      }
    }
  }
  for (const Move& m : ci.moves) {
    if (m.before != m.after) tree.Replace(m.before, m.after);
  }
  tree.Store();
  if (tree.root() != ci.index->root_page) WriteIndexRoot(edits, table, *ci.index, tree.root());
  return tree.root();
}

// The column one call writes, and how messages name it.
struct WrittenColumn {
  const TableDef& table;
  const Column& column;
  size_t position;    // in table.columns
  std::string where;  // "'column' of table 'T' in 'F'"
};

// The real indexes whose key includes the column. Each must match the rows
// before it is changed, so that a damaged index is never made worse; with
// no change to make, none is checked.
std::vector<CoveringIndex> CoveringIndexes(const Database& db, const WrittenColumn& w,
                                           bool changing, const KnownColumn* known) {
  const TableDef& table = w.table;
  std::vector<CoveringIndex> covering;
  for (size_t k = 0; k < table.real_indexes.size(); ++k) {
    const RealIndex& index = table.real_indexes[k];
    CoveringIndex ci;
    ci.number = k;
    ci.index = &index;
    bool covers = false;
    for (const IndexColumn& ic : index.columns) {
      const Column* c = nullptr;
      for (const Column& col : table.columns) {
        if (col.number == ic.column_number) c = &col;
      }
      if (!c) {
        db.pager().Corrupt("an index of table '" + table.name + "' names a field it does not have");
      }
      if (c == &w.column) {
        covers = true;
        ci.written = ci.columns.size();
      }
      ci.whole_numbers = ci.whole_numbers && col_type::IsWholeNumber(c->type);
      ci.columns.push_back(c);
    }
    if (!covers) continue;
    ci.name = RealIndexName(table, k);
    ci.where = "'" + ci.name + "' of table '" + table.name + "' in '" + db.name() + "'";
    if (!changing) continue;
    if (!db.IndexChecked(table, k)) {
      const IndexCheck check = CheckIndex(db, table, k, known);
      if (!check.healthy()) {
        throw Error(ErrorCode::kCorrupt,
                    "The index " + ci.where + " does not match the table's rows (" +
                        check.problems.front().what + "), so it cannot be kept up to date. " +
                        std::string(kRebuildMends));
      }
      db.NoteIndexChecked(table, k);
    }
    covering.push_back(std::move(ci));
  }
  return covering;
}

// Notes the row's entry in one covering index, before and after the change.
// `before`: the values of the index's key columns as the row holds them.
void NoteEntryMove(const WrittenColumn& w, const KeyChange& change, std::vector<Value> before,
                   bool null_key, CoveringIndex& ci) {
  const TableDef& table = w.table;
  std::vector<Value> after = before;
  after[ci.written] = Value::Int(change.new_key);
  if (ci.whole_numbers) {
    ci.moves.push_back(
        {EncodeIndexEntry(table, *ci.index, before, change.row.page, change.row.row, ci.where),
         EncodeIndexEntry(table, *ci.index, after, change.row.page, change.row.row, ci.where),
         null_key});
    return;
  }
  // Other key columns keep their stored bytes; only where the written
  // column's part sits has to follow from the bytes around it.
  const bool ascending = ci.index->columns[ci.written].ascending;
  Located l;
  l.pointer = Pointer(change.row.page, change.row.row);
  l.part_before = EncodeKeyColumn(table.version, w.column, ascending, before[ci.written], ci.where);
  l.part_after = EncodeKeyColumn(table.version, w.column, ascending, after[ci.written], ci.where);
  l.null_key = null_key;
  size_t front = 0;
  bool front_known = true;
  for (size_t i = 0; i < ci.written && front_known; ++i) {
    auto width = KeyColumnWidth(*ci.columns[i], before[i].IsNull());
    if (width) front += *width;
    else front_known = false;
  }
  if (front_known) l.from_start = front;
  if (!l.from_start) {
    size_t back = 4;
    bool known = true;
    for (size_t i = ci.written + 1; i < ci.columns.size() && known; ++i) {
      auto width = KeyColumnWidth(*ci.columns[i], before[i].IsNull());
      if (width) back += *width;
      else known = false;
    }
    if (known) l.from_end = back;
  }
  if (!l.from_start && !l.from_end) {
    throw Error(ErrorCode::kIndexUnsupported,
                "Cannot keep the index " + ci.where + " consistent: its entries hold text "
                "(or other keys of no fixed size) both before and after the field '" +
                    w.column.name + "', so where that field's bytes lie cannot be told.");
  }
  ci.located.push_back(std::move(l));
}

// Checks one change against freshly read pages, notes its entry in every
// covering index and writes the new value's bytes among the edits.
void PlanRowChange(const Database& db, PageEdits& edits, const WrittenColumn& w,
                   const KeyChange& change, std::vector<CoveringIndex>& covering) {
  Pager& pager = db.pager();
  const TableDef& table = w.table;
  const std::string& where = w.where;
  auto header_page = pager.ReadTyped(change.row.page, page_type::kData, "button");
  RowSlot slot = ReadRowSlot(pager, *header_page, change.row.row);
  // A relocated row is written where its data lives; the pointer must still lead there.
  if (change.row.data_page != change.row.page || change.row.data_row != change.row.row) {
    const bool leads_there = IsOverflowPointer(slot.entry) && slot.end - slot.start >= 4 &&
                             header_page->view().U32(slot.start) ==
                                 MakePgRow(change.row.data_page, change.row.data_row);
    if (!leads_there) {
      throw Error(ErrorCode::kDataChanged,
                  "The row on page " + std::to_string(change.row.page) + " of '" + db.name() +
                      "' was moved since it was read.");
    }
  } else if ((slot.entry & row_flag::kFlagMask) != 0) {
    throw Error(ErrorCode::kDataChanged,
                "The row on page " + std::to_string(change.row.page) + " of '" + db.name() +
                    "' was deleted or moved since it was read.");
  }
  Page& page = edits.Edit(change.row.data_page);
  if (page.bytes[0] != page_type::kData) {
    pager.Corrupt("button page " + std::to_string(page.number) + " is no data page");
  }
  RowSlot data = ReadRowSlot(pager, page, change.row.data_row);
  if ((data.entry & row_flag::kFlagMask) == row_flag::kDeleted || IsOverflowPointer(data.entry)) {
    throw Error(ErrorCode::kDataChanged, "A row of '" + db.name() +
                                             "' changed since it was read.");
  }
  const CrackedRow cracked = CrackRow(pager, table, page, data);
  const ColumnSlice& slice = cracked.columns[w.position];
  if (!slice.present) {
    throw Error(ErrorCode::kDataChanged, "The field " + where + " of a row on page " +
                                             std::to_string(change.row.data_page) +
                                             " holds no value, so it cannot be updated in "
                                             "place.");
  }
  const Value current = DecodeValue(pager, w.column, page, slice);
  if (current.AsNumber() != static_cast<double>(change.old_key)) {
    throw Error(ErrorCode::kDataChanged,
                "The field " + where + " of a row on page " +
                    std::to_string(change.row.data_page) + " no longer holds " +
                    std::to_string(change.old_key) +
                    ": the file changed since it was read.");
  }
  const std::vector<uint8_t> new_bytes = EncodeWholeNumber(w.column, change.new_key, where);
  if (new_bytes.size() != slice.length) {
    pager.Corrupt("the field " + where + " of a row on page " +
                  std::to_string(change.row.data_page) + " has the wrong size");
  }
  for (CoveringIndex& ci : covering) {
    std::vector<Value> before;
    bool null_key = false;
    for (const Column* c : ci.columns) {
      const size_t k = static_cast<size_t>(c - table.columns.data());
      before.push_back(k == w.position ? current
                                       : DecodeValue(pager, *c, page, cracked.columns[k]));
      null_key = null_key || before.back().IsNull();
    }
    NoteEntryMove(w, change, std::move(before), null_key, ci);
  }
  std::memcpy(page.bytes.data() + slice.offset, new_bytes.data(), new_bytes.size());
}

}  // namespace

void ApplyKeyChanges(const Database& db, std::string_view table_name, std::string_view column_name,
                     const std::vector<KeyChange>& changes, const KnownColumn* known) {
  Pager& pager = db.pager();
  if (!pager.writable()) {
    throw Error(ErrorCode::kReadOnly, "Cannot update '" + db.name() +
                                          "': the file is read-only or was opened read-only.");
  }
  const TableDef& table = db.Table(table_name);
  const Column* column = &FieldOf(table, column_name, db);
  const WrittenColumn w{table, *column, static_cast<size_t>(column - table.columns.data()),
                        "'" + column->name + "' of table '" + table.name + "' in '" + db.name() +
                            "'"};
  // A variable-length column can never hold a key: refuse before any row is read.
  if (!column->fixed()) EncodeWholeNumber(*column, 0, w.where);

  // Indexes that cover the column are kept in step.
  std::vector<CoveringIndex> covering = CoveringIndexes(db, w, !changes.empty(), known);

  // Plan every write against freshly read pages before the first byte changes.
  PageEdits edits(pager);
  // Every tree's pages stay out of reach, even where a stale map marks
  // them free and lists them nowhere.
  edits.AlsoClaimed([&db] {
    std::vector<uint32_t> pages;
    std::vector<std::string> tables = db.AllTableNames();
    tables.emplace_back(catalog::kTable);
    for (const std::string& name : tables) {
      for (const RealIndex& index : db.Table(name).real_indexes) {
        AddTreePages(db.pager(), index.root_page, pages);
      }
    }
    return pages;
  });
  for (const KeyChange& change : changes) PlanRowChange(db, edits, w, change, covering);

  std::vector<std::pair<size_t, uint32_t>> roots;  // indexes that got a new root
  for (CoveringIndex& ci : covering) {
    const uint32_t root = UpdateIndex(edits, table, ci);
    if (root != ci.index->root_page) roots.emplace_back(ci.number, root);
  }
  edits.Commit();
  for (const auto& [number, root] : roots) db.NoteIndexRoot(table, number, root);
}

}  // namespace layoutfile
