/*
 * Opens layout files, falling back to read-only when writing is refused, and defines the
 * per-thread state that holds the open one. A LayoutFile's queries refer to its database, so
 * closing and assignment both drop the queries first.
 */
#include "inspection/global.h"

#include "layoutfile/error.h"

namespace inspection {

thread_local GlobalState Global;

void LayoutFile::Close() {
  queries.reset();
  db.reset();
}

LayoutFile& LayoutFile::operator=(LayoutFile&& other) noexcept {
  if (this != &other) {
    // Moving the new database in first would destroy the old one while the old queries still refer
    // to it.
    Close();
    db = std::move(other.db);
    queries = std::move(other.queries);
    path = std::move(other.path);
    read_only = other.read_only;
    in_use = std::move(other.in_use);
    cannot_write = std::move(other.cannot_write);
  }
  return *this;
}

LayoutFile Workspace::OpenDatabase(const std::string& path, std::string_view password,
                                   bool read_only, bool dry_run,
                                   layoutfile::FileSystem* fs) const {
  layoutfile::OpenOptions options;
  options.file_system = fs;
  options.password = std::string(password);
  options.read_only = read_only;
  options.dry_run = dry_run && !read_only;
  LayoutFile file;
  file.path = path;
  try {
    file.db = layoutfile::Database::Open(path, options);
  } catch (const layoutfile::Error& e) {
    const bool in_use = e.code() == layoutfile::ErrorCode::kFileInUse;
    // Only a read-only refusal or a file in use earns a second open; others, such as a wrong
    // password, reach the caller, as does a failure of that second open.
    if (read_only || (e.code() != layoutfile::ErrorCode::kReadOnly && !in_use)) throw;
    if (in_use) file.in_use = e.text();
    file.cannot_write = e.text();
    options.read_only = true;
    options.dry_run = false;
    file.db = layoutfile::Database::Open(path, options);
  }
  file.read_only = options.read_only;
  // The database stays at the same heap address when the LayoutFile is moved, so this reference
  // holds.
  file.queries = std::make_unique<layoutfile::LayoutQueries>(*file.db);
  return file;
}

Workspace& DefaultWorkspace() {
  static Workspace workspace;
  return workspace;
}

}  // namespace inspection
