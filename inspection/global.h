// The program's shared state: the open layout file and the findings of the
// page under review. One instance per thread for the life of the thread (the
// desktop program uses one; kpxcheck's workers each run their own files);
// the run writes it, the layout view and the repair read it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "layoutfile/database.h"
#include "layoutfile/queries/layout_queries.h"

namespace inspection {

// An open layout file with the queries over it. The queries keep the rows
// they read, so they live exactly as long as the database.
struct LayoutFile {
  std::unique_ptr<layoutfile::Database> db;
  std::unique_ptr<layoutfile::LayoutQueries> queries;
  std::string path;
  // Opened read-only, because the file cannot be written or on request;
  // a repair is then refused.
  bool read_only = false;
  // Why a writable open was refused when the file is in use by another
  // program (error 3045): a repair is refused with that reason.
  std::string in_use;
  // Why the file was opened read-only although writing was asked for (it
  // is read-only, or in use): the engine's refusal. The file is then
  // inspected only.
  std::string cannot_write;

  LayoutFile() = default;
  LayoutFile(LayoutFile&&) = default;
  // The queries refer to the database: they always go first.
  LayoutFile& operator=(LayoutFile&& other) noexcept;
  ~LayoutFile() { Close(); }

  bool IsOpen() const { return db != nullptr; }
  void Close();
};

// Where layout files are opened. Stateless; the run takes it afresh for
// every inspection and never closes it.
class Workspace {
 public:
  // Opens shared and for writing. A file that cannot be written, or that
  // another program has open, is opened read-only instead, so that it can
  // still be inspected; `read_only` asks for that from the start.
  // `dry_run`: opened as for writing, with the writes kept in memory
  // (layoutfile::OpenOptions::dry_run). `fs`: layoutfile::OpenOptions::file_system.
  LayoutFile OpenDatabase(const std::string& path, std::string_view password,
                          bool read_only = false, bool dry_run = false,
                          layoutfile::FileSystem* fs = nullptr) const;
};

// The engine's default workspace.
Workspace& DefaultWorkspace();

struct GlobalState {
  Workspace* LayoutWorkspace = nullptr;
  LayoutFile LayoutDatabase;
  std::string CurrentPageName;
  std::string InvalidKeyList;
  std::string DuplicateKeyList;
};

extern thread_local GlobalState Global;

}  // namespace inspection
