/*
 * Rebuilds the indexes of each file in a batch and reports what was rebuilt and what problems
 * remain. RunReindex hands ReindexFile to the batch runner; ReindexFile opens the database, runs
 * the rebuild, prints the result as text or JSON and condenses it into a FileOutcome. A dry run
 * takes the same path, with the flag passed to the open call and the wording changed to "would
 * be". Library errors are turned into a failed outcome inside ReindexFile, so one such file does
 * not throw out of its callback.
 */
#include "cli/reindex.h"

#include "cli/batch.h"
#include "cli/check.h"
#include "cli/inspect_report.h"
#include "cli/json_writer.h"
#include "inspection/inspect_run.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_rebuild.h"

namespace kpxcheck {
namespace {

using layoutfile::IndexRebuild;
using layoutfile::RebuiltIndex;

constexpr const char* kNothingToDo = "No index needed rebuilding.";

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes a summary line, then the details unless the layout is one line. Two rebuilt indexes and
// one remaining problem give "2 indexes rebuilt, 1 problem that a rebuild does not mend"; only
// with no problem left does it say that the indexes are consistent.
void PrintText(const std::string& path, bool dry_run, const IndexRebuild& heal,
               const FileCheck& after, Layout layout, std::ostream& out) {
  const size_t left = after.ProblemCount();
  out << path << ": ";
  if (heal.rebuilt.empty()) {
    out << kNothingToDo;
  } else {
    out << Plural(heal.rebuilt.size(), "index", "indexes")
        << (dry_run ? " would be rebuilt" : " rebuilt");
  }
  // kNothingToDo ends with a full stop, so the problem count follows it after a space; after a
  // count of rebuilt indexes it continues the sentence with a comma.
  if (left != 0) out << (heal.rebuilt.empty() ? " " : ", ") << Plural(left, "problem", "problems")
                     << " that a rebuild does not mend";
  else if (!heal.rebuilt.empty()) {
    out << (dry_run ? ", after which every index would be consistent"
                    : ", every index now consistent")
        << " with its rows and usage maps";
  }
  out << "\n";
  if (layout == Layout::kOneLine) return;
  for (const RebuiltIndex& r : heal.rebuilt) {
    out << "  " << r.table << " / " << r.index << ": " << r.why
        << (dry_run ? "; would be rebuilt from " : "; rebuilt from ")
        << Plural(r.entries, "row", "rows") << " into " << Plural(r.pages, "page", "pages")
        << ", root page " << r.new_root << " (was " << r.old_root << ")\n";
  }
  if (!heal.given_back.empty()) {
    out << "  " << Plural(heal.given_back.size(), "page", "pages")
        << (dry_run ? " of the old trees would be given back\n" : " of the old trees given back\n");
  }
  PrintProblemLines(after, out);
}

// Prints one object per file, with the same keys whether or not anything was rebuilt. "healthy"
// speaks of the problems left over, so a file can have rebuilt indexes and still be false here.
void PrintJson(const std::string& path, bool dry_run, const IndexRebuild& heal,
               const FileCheck& after, std::ostream& out) {
  out << "{\"file\": " << JsonString(path) << ", \"dry_run\": " << (dry_run ? "true" : "false")
      << ", \"rebuilt\": [";
  for (size_t i = 0; i < heal.rebuilt.size(); ++i) {
    const RebuiltIndex& r = heal.rebuilt[i];
    out << (i ? ", " : "") << "{\"table\": " << JsonString(r.table)
        << ", \"index\": " << JsonString(r.index) << ", \"why\": " << JsonString(r.why)
        << ", \"old_root\": " << r.old_root << ", \"root_page\": " << r.new_root
        << ", \"pages\": " << r.pages << ", \"entries\": " << r.entries << "}";
  }
  out << "], \"pages_given_back\": " << heal.given_back.size()
      << ", \"healthy\": " << (after.ProblemCount() == 0 ? "true" : "false") << ", \"problems\": ";
  // Joins the usage map problems and those of each index into one flat list, the map problems
  // first.
  std::vector<layoutfile::IndexProblem> left = after.maps;
  for (const layoutfile::IndexCheck& c : after.indexes) {
    left.insert(left.end(), c.problems.begin(), c.problems.end());
  }
  PrintProblems(left, true, out);
  out << "}\n";
}

// Any layoutfile::Error, from the open or the rebuild, ends as outcome.error with status kFailed;
// other exceptions pass through to the caller.
FileOutcome ReindexFile(const Options& o, const std::string& path, Layout layout,
                        std::ostream& out, std::ostream& err) {
  FileOutcome outcome;
  try {
    layoutfile::OpenOptions open;
    open.password = o.password;
    // A rebuild needs a writable open even in a dry run; dry_run is what tells the library the
    // difference.
    open.read_only = false;
    open.dry_run = o.dry_run;
    std::unique_ptr<layoutfile::Database> db;
    // A failure to open is thrown again with the same code and a longer text, saying that the file
    // is unchanged. The rebuild stays outside this inner try, so its errors reach the outer
    // handler without that promise.
    try {
      db = layoutfile::Database::Open(path, open);
    } catch (const layoutfile::Error& e) {
      throw layoutfile::Error(e.code(), e.text() + " Its indexes cannot be rebuilt. " +
                                            (o.dry_run ? "The file would not be changed."
                                                       : "The file was not changed."));
    }
    // The note goes to the error stream, which keeps the JSON on the output stream parseable.
    if (db->rolled_back()) {
      err << "kpxcheck: note: " << inspection::RolledBackMessage(path) << "\n";
    }
    const IndexRebuild heal = layoutfile::RebuildIndexes(*db);
    // What the checks before the rebuild found that it does not mend.
    FileCheck after;
    // The leftovers are put in a FileCheck so that its ProblemCount and the shared problem
    // printing serve here too. Its indexes list stays empty.
    after.maps = heal.left;
    if (o.json) {
      PrintJson(path, o.dry_run, heal, after, out);
    } else {
      PrintText(path, o.dry_run, heal, after, layout, out);
    }
    outcome.findings = after.ProblemCount() != 0;
    // Here the field carries the number of indexes rebuilt, not of pages; in a dry run, those that
    // would be.
    outcome.repaired_pages = heal.rebuilt.size();
    outcome.status = outcome.findings ? kFindings : kOk;
  } catch (const layoutfile::Error& e) {
    outcome.error = true;
    outcome.status = kFailed;
    FileReport failed;
    failed.file = path;
    failed.error_number = e.number();
    failed.error_text = e.text();
    // Only the full text layout writes the error as a plain message on the error stream. JSON and
    // one-line output go through PrintReport, which gets the path, number and text in a
    // FileReport.
    if (!o.json && layout == Layout::kFull) {
      err << "kpxcheck: " << path << ": error " << e.number() << ": " << e.text() << "\n";
    } else {
      PrintReport(failed, false, o.json, layout, out, err);
    }
  }
  return outcome;
}

}  // namespace

int RunReindex(const Options& o, std::ostream& out, std::ostream& err) {
  // The callback writes to the streams it is handed for each file, not to the outer ones, which
  // belong to the batch runner.
  return RunBatch(
      o, BatchKind::kReindex,
      [&](const std::string& path, Layout layout, std::ostream& file_out, std::ostream& file_err) {
        return ReindexFile(o, path, layout, file_out, file_err);
      },
      out, err);
}

}  // namespace kpxcheck
