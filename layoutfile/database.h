// Opening a layout file and reading its tables.
//
// A Database reads Jet 3 and Jet 4 files from a file or from memory. It
// checks the database password, decodes RC4-encoded pages, and reads tables
// through their own usage maps. Every failure is a layoutfile::Error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layoutfile/pager/jet_format.h"
#include "layoutfile/row_id.h"
#include "layoutfile/table/table_def.h"
#include "layoutfile/value.h"

namespace layoutfile {

class FileSystem;
class Pager;
struct ScannedRow;

struct OpenOptions {
  // Compared with the password stored in the file. A file without a stored
  // password opens with any value.
  std::string password;
  // Read-only opens need no write access to the file and never write, with
  // one exception: a change that a crash interrupted is first undone from
  // the journal beside the file (journal.h), which does need write access.
  bool read_only = true;
  // A dry run of changes: the open is refused exactly as a writable one
  // would be (kReadOnly, kFileInUse), found without taking the write lock;
  // the file is then read as a read-only open reads it, and every change
  // made through this open is kept in memory (Pager::KeepCommitsInMemory),
  // never written; a commit fails where the real one would fail before its
  // first byte (no journal beside the file, no room on its disk). Overrides
  // `read_only`.
  bool dry_run = false;
  // Where the file and its journal are read and written; the real file
  // system when null. Tests put one here that fails a chosen operation.
  FileSystem* file_system = nullptr;
};

// One live row during a scan. Valid only inside the visitor.
class RowView {
 public:
  virtual ~RowView() = default;
  virtual RowId id() const = 0;
  // The column's value; null for a column the row does not hold.
  virtual Value Get(const Column& column) const = 0;
  // Whether Get would return null, without decoding the value.
  virtual bool IsNull(const Column& column) const = 0;
};

class Database {
 public:
  static std::unique_ptr<Database> Open(const std::string& path, const OpenOptions& options);
  // Opens an image held in memory; `name` stands for the file in messages.
  static std::unique_ptr<Database> OpenBuffer(std::vector<uint8_t> bytes, const std::string& name,
                                              const OpenOptions& options);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  JetVersion version() const;
  const FormatConstants& format() const;
  // The path (or buffer name) for messages.
  const std::string& name() const;
  uint16_t code_page() const;
  uint32_t page_count() const;
  // Whether this open found a commit that a crash or kill interrupted and
  // put the file back as it was before it (journal.h).
  bool rolled_back() const;

  // User tables in catalog order.
  std::vector<std::string> TableNames() const;
  // Every table the catalog lists, system tables too, in catalog order.
  std::vector<std::string> AllTableNames() const;
  // The definition of a user or system table, found by name ignoring case.
  const TableDef& Table(std::string_view name) const;

  // Visits every live row of the table in logical order: pages in usage-map
  // order, slots in order, a relocated row in the place of its header slot.
  void Scan(const TableDef& table, const std::function<void(const RowView&)>& visit) const;

  // Reads the one row whose bytes live at id.data_page / id.data_row, as a
  // scan found it. Throws kDataChanged if that slot no longer holds a row.
  void ReadRow(const TableDef& table, const RowId& id,
               const std::function<void(const RowView&)>& visit) const;
  // The same for several rows, in the given order; a page that holds
  // several of them in a row is read once.
  void ReadRows(const TableDef& table, const std::vector<RowId>& ids,
                const std::function<void(const RowView&)>& visit) const;
  // The same, handing over where each row's columns lie in its page, for a
  // caller that decodes only a few of them.
  void ReadScannedRows(const TableDef& table, const std::vector<RowId>& ids,
                       const std::function<void(const ScannedRow&)>& visit) const;

  // Write-side bookkeeping. An index found consistent with its rows stays
  // so for this open: the write lock keeps other writers out, and every
  // change made through this open keeps the index in step.
  bool IndexChecked(const TableDef& table, size_t real_index) const;
  void NoteIndexChecked(const TableDef& table, size_t real_index) const;
  // A committed change gave the index a new root page.
  void NoteIndexRoot(const TableDef& table, size_t real_index, uint32_t root) const;

  // The pager, for the write side and for tests.
  Pager& pager() const;

  // Groups the commits that follow (Pager::BeginGroup), so that a run of
  // changes pays the journal's flushes once per group; for a caller above
  // the engine, which knows no pager.
  class WriteGroup;

  struct Impl;  // opaque

 private:
  explicit Database(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Database::WriteGroup {
 public:
  explicit WriteGroup(const Database& db) : db_(db) {}
  // Begins a group unless one is open.
  void Begin();
  bool open() const;
  // Writes what the group holds as one commit and ends it (Pager::WriteGroup).
  void Write();
  // Pages the group holds, changed or new.
  size_t held_pages() const;
  // After Write failed: whether its change is in the file all the same
  // (Pager::last_failure_kept_change).
  bool kept_despite_failure() const;

 private:
  const Database& db_;
};

// The table's column of that name (ignoring case); kFieldNotFound, naming
// the table and the file, if none.
const Column& FieldOf(const TableDef& table, std::string_view name, const Database& db);

}  // namespace layoutfile
