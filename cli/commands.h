// The subcommands of kpxcheck. Each returns the process exit status.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace layoutfile {
class Database;
class FileSystem;
}

namespace kpxcheck {

enum ExitStatus { kOk = 0, kFindings = 1, kFailed = 2 };

struct Options {
  std::string password;           // from the setting, or --password-stdin
  bool json = false;
  bool dry_run = false;
  std::string report;             // repair --report: the PDF to write
  bool recursive = false;         // -r: folders' subfolders too
  unsigned jobs = 0;              // -j: worker threads; 0 = one per core
  unsigned commit_every = 0;      // repair: write after N repaired pages; 0 = once per file
  bool progress = false;          // draw a progress bar on `err` (a terminal)
  std::vector<std::string> args;  // positional arguments after the subcommand
  // repair: where the files are written; the real file system when null
  // (no option sets it: tests put one there that fails an operation).
  layoutfile::FileSystem* file_system = nullptr;
};

// Opens `path` read-only with the options' password; an open that undid an
// interrupted change says so on `err`. Throws layoutfile::Error.
std::unique_ptr<layoutfile::Database> OpenReadOnly(const Options& options, const std::string& path,
                                                   std::ostream& err);

int RunTables(const Options& options, std::ostream& out, std::ostream& err);
int RunDump(const Options& options, std::ostream& out, std::ostream& err);
int RunInfo(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kpxcheck
