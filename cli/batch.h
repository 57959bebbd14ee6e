// Runs inspect or repair over many files: folders expanded to their layout
// files, worker threads, results in a fixed order, a summary.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/inspect_report.h"

namespace kpxcheck {

// One thing to run: a file, or a folder that could not be read.
struct BatchEntry {
  std::string path;
  int error_number = 0;  // non-zero: the folder walk failed here
  std::string error_text;
};

// Each argument in turn: a folder becomes its *.kpx files (any letter case;
// with `recursive` also those below it, every real folder once, so a
// symbolic-link loop ends), in path order; anything else is taken as a file.
// A folder that holds no layout file goes to `empty_folders`.
std::vector<BatchEntry> ExpandInputs(const std::vector<std::string>& args, bool recursive,
                                     bool* saw_folder,
                                     std::vector<std::string>* empty_folders = nullptr);

// What one file gave, for the exit status and the summary.
struct FileOutcome {
  int status = kOk;
  bool error = false;
  bool findings = false;  // some page had invalid or duplicate keys
  size_t repaired_pages = 0;  // reindex: the indexes rebuilt
  size_t unrepairable_pages = 0;
  bool interrupted = false;  // a stop signal cut the file's run short
};
FileOutcome OutcomeOf(const FileReport& report, bool repair);

// How a file's result is printed.
enum class Layout { kFull, kOneLine };
void PrintReport(const FileReport& report, bool with_changes, bool json, Layout layout,
                 std::ostream& out, std::ostream& err);

// Runs one file and prints its result; called from worker threads.
using FileJob =
    std::function<FileOutcome(const std::string& path, Layout layout, std::ostream& out,
                              std::ostream& err)>;

enum class BatchKind { kInspect, kRepair, kCheck, kReindex };

// Runs `job` over the expanded arguments with options.jobs workers and
// prints the results in order. Folder runs print one line per file and a
// summary; runs over named files print as a single file always did.
// SIGINT and SIGTERM stop it: no further file is started, those under way
// end early (kpxcheck stays between commits), and what they did is
// printed. Returns the exit status over all files; 128 plus the signal's
// number when a stop cut the run short.
int RunBatch(const Options& options, BatchKind kind, const FileJob& job, std::ostream& out,
             std::ostream& err);

}  // namespace kpxcheck
