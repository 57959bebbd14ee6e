/*
 * Checks the indexes of one database table by table, then its usage maps, and turns the findings
 * into text or JSON. CheckFile gathers everything into a FileCheck, and nothing is printed until
 * that is complete. CheckOneFile runs this for one file, picks the printer and takes the exit
 * status from ProblemCount, which both printers use too. RunCheck hands it to RunBatch, whose
 * workers may call it at the same time, so it keeps no state between calls.
 */
#include "cli/check.h"

#include "cli/batch.h"
#include "cli/inspect_report.h"
#include "cli/json_writer.h"
#include "cli/progress.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_check.h"
#include "layoutfile/map_check.h"

namespace kpxcheck {
namespace {

using layoutfile::IndexCheck;

using layoutfile::IndexProblem;

}  // namespace

size_t FileCheck::ProblemCount() const {
  // Notes about keys not compared are left out, so they change neither the exit status nor
  // "healthy".
  size_t n = maps.size();
  for (const IndexCheck& c : indexes) n += c.problems.size();
  return n;
}

FileCheck CheckFile(const layoutfile::Database& db) {
  std::vector<std::string> tables = db.TableNames();
  // Added before the total goes to Listed, so the catalog counts as a step: three table names give
  // a total of four.
  tables.emplace_back(layoutfile::catalog::kTable);
  FileCheck out;
  // Null when no progress is followed on this thread, hence the test before each use.
  FileProgress* progress = FileProgress::Current();
  if (progress) progress->Listed(tables.size());
  for (const std::string& name : tables) {
    for (IndexCheck& c : layoutfile::CheckIndexes(db, db.Table(name))) {
      out.indexes.push_back(std::move(c));
    }
    if (progress) ++progress->done;
  }
  // Comes last because it needs the indexes of all tables; what it cannot pin on one index is
  // returned for maps.
  out.maps = layoutfile::CheckUsageMaps(db, out.indexes);
  return out;
}

namespace {

// "TABLE / INDEX", or the table alone for a problem of no one index.
std::string Where(const std::string& table, const std::string& index) {
  if (table.empty()) return "usage maps";
  return index.empty() ? table : table + " / " + index;
}

void PrintText(const std::string& path, const FileCheck& check, std::ostream& out) {
  const std::vector<IndexCheck>& checks = check.indexes;
  const size_t problems = check.ProblemCount();
  // One index with two problems reads "a.kpx: 1 index checked, 2 problems".
  out << path << ": " << checks.size() << (checks.size() == 1 ? " index" : " indexes")
      << " checked, "
      << (problems == 0 ? std::string("all consistent with their rows and usage maps")
                        : std::to_string(problems) + (problems == 1 ? " problem" : " problems"))
      << "\n";
  PrintProblemLines(check, out);
}

}  // namespace

void PrintProblemLines(const FileCheck& check, std::ostream& out) {
  for (const IndexCheck& c : check.indexes) {
    for (const IndexProblem& p : c.problems) {
      out << "  " << Where(c.table, c.index) << ": " << p.what << "\n";
    }
    // A note can follow a headline that says all is consistent, as it is not counted as a problem.
    if (!c.keys_compared) {
      out << "  " << Where(c.table, c.index) << ": note: " << c.keys_unchecked << "\n";
    }
  }
  for (const IndexProblem& p : check.maps) {
    out << "  " << Where(p.table, p.index) << ": " << p.what << "\n";
  }
}

void PrintProblems(const std::vector<IndexProblem>& problems, bool with_table, std::ostream& out) {
  out << "[";
  for (size_t k = 0; k < problems.size(); ++k) {
    out << (k ? ", " : "") << "{";
    if (with_table) {
      out << "\"table\": " << JsonString(problems[k].table)
          << ", \"index\": " << JsonString(problems[k].index) << ", ";
    }
    out << "\"page\": " << problems[k].page << ", \"what\": " << JsonString(problems[k].what)
        << "}";
  }
  out << "]";
}

namespace {

void PrintJson(const std::string& path, const FileCheck& check, std::ostream& out) {
  const std::vector<IndexCheck>& checks = check.indexes;
  out << "{\"file\": " << JsonString(path)
      << ", \"healthy\": " << (check.ProblemCount() == 0 ? "true" : "false")
      << ", \"indexes\": [";
  for (size_t i = 0; i < checks.size(); ++i) {
    const IndexCheck& c = checks[i];
    out << (i ? ", " : "") << "{\"table\": " << JsonString(c.table)
        << ", \"index\": " << JsonString(c.index) << ", \"real_index\": " << c.real_index
        << ", \"root_page\": " << c.root_page << ", \"depth\": " << c.depth
        << ", \"pages\": " << c.page_count << ", \"entries\": " << c.entries
        << ", \"keys_compared\": " << (c.keys_compared ? "true" : "false");
    if (!c.keys_compared) out << ", \"note\": " << JsonString(c.keys_unchecked);
    out << ", \"problems\": ";
    // The enclosing object already names the table and index; the map problems below have no such
    // object, so they carry both themselves.
    PrintProblems(c.problems, false, out);
    out << "}";
  }
  out << "], \"map_problems\": ";
  PrintProblems(check.maps, true, out);
  out << "}\n";
}

// One file: opened, every index checked, printed as text or one JSON line.
FileOutcome CheckOneFile(const Options& o, const std::string& path, Layout layout,
                         std::ostream& out, std::ostream& err) {
  FileOutcome outcome;
  // Only layoutfile::Error is handled here. Any other standard exception passes to the batch,
  // which reports it as this file's error and goes on with the rest.
  try {
    auto db = OpenReadOnly(o, path, err);
    const FileCheck checks = CheckFile(*db);
    if (o.json) {
      PrintJson(path, checks, out);
    } else {
      PrintText(path, checks, out);
    }
    outcome.findings = checks.ProblemCount() != 0;
    outcome.status = outcome.findings ? kFindings : kOk;
  } catch (const layoutfile::Error& e) {
    outcome.error = true;
    outcome.status = kFailed;
    // Full text layout reports an error on the error stream alone. JSON and one-line runs go
    // through PrintReport instead, so that the one-line output still has a line for the failed
    // file.
    if (!o.json && layout == Layout::kFull) {
      err << "kpxcheck: " << path << ": error " << e.number() << ": " << e.text() << "\n";
    } else {
      FileReport failed;
      failed.file = path;
      failed.error_number = e.number();
      failed.error_text = e.text();
      PrintReport(failed, false, o.json, layout, out, err);
    }
  }
  return outcome;
}

}  // namespace

int RunCheck(const Options& o, std::ostream& out, std::ostream& err) {
  return RunBatch(
      o, BatchKind::kCheck,
      [&](const std::string& path, Layout layout, std::ostream& file_out, std::ostream& file_err) {
        // Capturing o by reference holds because RunBatch joins its workers before it returns.
        return CheckOneFile(o, path, layout, file_out, file_err);
      },
      out, err);
}

}  // namespace kpxcheck
