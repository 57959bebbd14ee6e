/*
 * Opens a layout file or buffer and serves its table definitions and rows. Opening builds a Pager
 * over the byte source, checks the password and reads the catalog, in that order; table
 * definitions are read on first request and then kept. Scans and reads by row id wrap each row in
 * a short-lived view that decodes a column only when asked. The const methods share caches in
 * Impl, and the write side reports back through the Note methods so that these stay in step with
 * committed changes.
 */
#include "layoutfile/database.h"

#include <functional>
#include <map>
#include <set>

#include "layoutfile/util/casefold.h"
#include "layoutfile/table/catalog.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/journal.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/scan.h"
#include "layoutfile/table/table_def_io.h"
#include "layoutfile/table/value_codec.h"

namespace layoutfile {

struct Database::Impl {
  std::unique_ptr<Pager> pager;
  Catalog catalog;
  // Definitions read so far, by catalog position.
  mutable std::map<size_t, TableDef> defs;
  // Real indexes (table definition page, index number) found consistent.
  mutable std::set<std::pair<uint32_t, size_t>> checked_indexes;
  bool rolled_back = false;  // the open put back an interrupted commit
};

namespace {

// Holds references only, to a row that the scan or read may reuse for the next one, so a view must
// not be kept after the visitor returns.
class ScannedRowView : public RowView {
 public:
  ScannedRowView(const Pager& pager, const TableDef& table, const ScannedRow& row)
      : pager_(pager), table_(table), row_(row) {}
  RowId id() const override { return row_.id; }
  Value Get(const Column& column) const override {
    const size_t k = IndexOf(column);
    if (k >= table_.columns.size()) {
      throw Error(ErrorCode::kFieldNotFound, "Column '" + column.name +
                                                 "' does not belong to table '" + table_.name +
                                                 "' in '" + pager_.name() + "'.");
    }
    return DecodeValue(pager_, column, *row_.page, row_.cracked.Slice(column, k));
  }
  // A boolean counts as non-null before its position is even looked up. A column of another table
  // counts as null here, whereas Get throws for it.
  bool IsNull(const Column& column) const override {
    if (column.type == col_type::kBoolean) return false;
    const size_t k = IndexOf(column);
    return k >= table_.columns.size() || !row_.cracked.Slice(column, k).present;
  }

 private:
  // Position of `column` in this table; size() for a column of another table.
  size_t IndexOf(const Column& column) const {
    const Column* base = table_.columns.data();
    const Column* end = base + table_.columns.size();
    // std::less orders unrelated pointers too, where the plain operators give no guaranteed result
    // for a column from another array.
    if (std::less_equal<const Column*>()(base, &column) &&
        std::less<const Column*>()(&column, end)) {
      return static_cast<size_t>(&column - base);
    }
    return table_.columns.size();
  }

 public:
 private:
  const Pager& pager_;
  const TableDef& table_;
  const ScannedRow& row_;
};

// Shared by the file and the buffer open. If a step throws, the half-built Impl is released, and
// with it the pager and its source.
std::unique_ptr<Database::Impl> OpenImpl(std::unique_ptr<ByteSource> source,
                                         const std::string& name, const OpenOptions& options,
                                         FileSystem& fs = RealFileSystem()) {
  auto impl = std::make_unique<Database::Impl>();
  impl->pager = std::make_unique<Pager>(std::move(source), name, fs);
  // The password is tested on the header alone, before the catalog is read.
  if (!PasswordMatches(impl->pager->header(), options.password)) {
    throw Error(ErrorCode::kWrongPassword, "Not a valid password for '" + name + "'.");
  }
  impl->catalog = ReadCatalog(*impl->pager);
  return impl;
}

}  // namespace

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr can delete Impl only where the type is complete.
Database::~Database() = default;

std::unique_ptr<Database> Database::Open(const std::string& path, const OpenOptions& options) {
  bool rolled_back = false;
  // The probe comes first, so a file that cannot be written is refused before anything is read. A
  // dry run then opens without write access even if read_only is false.
  if (options.dry_run) ProbeWritableOpen(path);
  const bool writable = !options.read_only && !options.dry_run;
  FileSystem& fs = options.file_system ? *options.file_system : RealFileSystem();
  std::unique_ptr<ByteSource> source = OpenRecoveredFile(path, writable, &rolled_back, fs);
  std::unique_ptr<Impl> impl = OpenImpl(std::move(source), path, options, fs);
  // Recovery ran before Impl existed, so its result is carried over in a local variable.
  impl->rolled_back = rolled_back;
  // Set before the Database is handed out, so that no commit of a dry run can come earlier.
  if (options.dry_run) impl->pager->KeepCommitsInMemory();
  return std::unique_ptr<Database>(new Database(std::move(impl)));
}

std::unique_ptr<Database> Database::OpenBuffer(std::vector<uint8_t> bytes, const std::string& name,
                                               const OpenOptions& options) {
  return std::unique_ptr<Database>(
      new Database(OpenImpl(MemorySource(std::move(bytes), name), name, options)));
}

JetVersion Database::version() const { return impl_->pager->format().version; }
const FormatConstants& Database::format() const { return impl_->pager->format(); }
const std::string& Database::name() const { return impl_->pager->name(); }
uint16_t Database::code_page() const { return impl_->pager->header().code_page; }
uint32_t Database::page_count() const { return impl_->pager->page_count(); }
Pager& Database::pager() const { return *impl_->pager; }
bool Database::rolled_back() const { return impl_->rolled_back; }

void Database::WriteGroup::Begin() {
  // A second Begin joins the group already open, and one Write then ends it for both. The state
  // lives in the pager, so WriteGroup objects on the same database see the same group.
  if (!open()) db_.pager().BeginGroup();
}
bool Database::WriteGroup::open() const { return db_.pager().grouping(); }
void Database::WriteGroup::Write() { db_.pager().WriteGroup(); }
size_t Database::WriteGroup::held_pages() const { return db_.pager().held_pages(); }
bool Database::WriteGroup::kept_despite_failure() const {
  return db_.pager().last_failure_kept_change();
}

std::vector<std::string> Database::TableNames() const {
  std::vector<std::string> out;
  for (const CatalogEntry& e : impl_->catalog.tables) {
    if (e.user_table) out.push_back(e.name);
  }
  return out;
}

std::vector<std::string> Database::AllTableNames() const {
  std::vector<std::string> out;
  for (const CatalogEntry& e : impl_->catalog.tables) out.push_back(e.name);
  return out;
}

const TableDef& Database::Table(std::string_view name) const {
  // The catalog's own definition came with ReadCatalog and is served from there.
  if (EqualsIgnoreCase(name, catalog::kTable)) return impl_->catalog.definition;
  const auto& tables = impl_->catalog.tables;
  for (size_t k = 0; k < tables.size(); ++k) {
    // The first match in catalog order wins.
    if (!EqualsIgnoreCase(tables[k].name, name)) continue;
    auto it = impl_->defs.find(k);
    if (it == impl_->defs.end()) {
      // If ReadTableDef throws, nothing is stored and the next call tries again. Later insertions
      // do not move map entries, so references returned earlier stay valid while the Database
      // lives.
      it = impl_->defs.emplace(k, ReadTableDef(*impl_->pager, tables[k].tdef_page, tables[k].name))
               .first;
    }
    return it->second;
  }
  throw Error(ErrorCode::kTableNotFound, "The database engine could not find the table '" +
                                             std::string(name) + "' in '" + this->name() + "'.");
}

const Column& FieldOf(const TableDef& table, std::string_view name, const Database& db) {
  if (const Column* c = table.FindColumn(name)) return *c;
  throw Error(ErrorCode::kFieldNotFound, "Item not found in this collection: table '" + table.name +
                                             "' of '" + db.name() + "' has no field '" +
                                             std::string(name) + "'.");
}

void Database::Scan(const TableDef& table, const std::function<void(const RowView&)>& visit) const {
  ScanTable(*impl_->pager, table, [&](const ScannedRow& row) {
    ScannedRowView view(*impl_->pager, table, row);
    visit(view);
  });
}

void Database::ReadRow(const TableDef& table, const RowId& id,
                       const std::function<void(const RowView&)>& visit) const {
  ReadRows(table, {id}, visit);
}

void Database::ReadRows(const TableDef& table, const std::vector<RowId>& ids,
                        const std::function<void(const RowView&)>& visit) const {
  ReadScannedRows(table, ids, [&](const ScannedRow& row) {
    ScannedRowView view(*impl_->pager, table, row);
    visit(view);
  });
}

// Visits the rows in the order of ids and reuses one ScannedRow for all of them. An exception at
// one id stops the run after the earlier rows were already visited.
void Database::ReadScannedRows(const TableDef& table, const std::vector<RowId>& ids,
                               const std::function<void(const ScannedRow&)>& visit) const {
  const Pager& pager = *impl_->pager;
  std::shared_ptr<const Page> page;
  ScannedRow row;
  for (const RowId& id : ids) {
    // Only the last page is kept: ids on pages 7, 7, 9, 7 cause three reads, so callers gain by
    // grouping ids by page.
    if (!page || page->number != id.data_page) {
      page = pager.ReadTypedInPlace(id.data_page, page_type::kData, "row");
    }
    row.id = id;
    row.page = page.get();
    row.slot = ReadRowSlot(pager, *page, id.data_row);
    const uint16_t flags = row.slot.entry & row_flag::kFlagMask;
    // An id whose data lies away from its header slot must find the relocated flag there, and any
    // other id must not. For header page 5 row 2 with data at page 9 row 0, a slot without the
    // flag means that the row changed.
    const bool relocated = id.data_page != id.page || id.data_row != id.row;
    if (flags == row_flag::kDeleted || flags == row_flag::kOverflow ||
        (flags == row_flag::kRelocated) != relocated) {
      throw Error(ErrorCode::kDataChanged, "A row of table '" + table.name + "' in '" + name() +
                                               "' changed since it was read.");
    }
    // Done only after the flag check, so a deleted or forwarding slot is never taken apart as a
    // row.
    CrackRowInto(pager, table, *page, row.slot, row.cracked);
    visit(row);
  }
}

bool Database::IndexChecked(const TableDef& table, size_t real_index) const {
  return impl_->checked_indexes.count({table.tdef_page, real_index}) != 0;
}

// Keyed by definition page and index number, so the note holds for whichever TableDef object
// describes the table.
void Database::NoteIndexChecked(const TableDef& table, size_t real_index) const {
  impl_->checked_indexes.insert({table.tdef_page, real_index});
}

// Updates the kept definitions in place, so references that Table() gave out show the new root as
// well. A TableDef copied by a caller is not reached.
void Database::NoteIndexRoot(const TableDef& table, size_t real_index, uint32_t root) const {
  const auto note = [&](TableDef& def) {
    if (def.tdef_page == table.tdef_page && real_index < def.real_indexes.size()) {
      def.real_indexes[real_index].root_page = root;
    }
  };
  for (auto& [k, def] : impl_->defs) note(def);
  note(impl_->catalog.definition);  // the catalog's own, which Table() hands out too
}

}  // namespace layoutfile
