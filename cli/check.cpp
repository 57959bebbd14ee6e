#include "cli/check.h"

#include "cli/batch.h"
#include "cli/inspect_report.h"
#include "cli/json_writer.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_check.h"

namespace kpxcheck {
namespace {

using layoutfile::IndexCheck;

// Every real index of every user table and of the catalog.
std::vector<IndexCheck> CheckFile(const layoutfile::Database& db) {
  std::vector<std::string> tables = db.TableNames();
  tables.emplace_back(layoutfile::catalog::kTable);
  std::vector<IndexCheck> out;
  for (const std::string& name : tables) {
    for (IndexCheck& c : layoutfile::CheckIndexes(db, db.Table(name))) out.push_back(std::move(c));
  }
  return out;
}

size_t ProblemCount(const std::vector<IndexCheck>& checks) {
  size_t n = 0;
  for (const IndexCheck& c : checks) n += c.problems.size();
  return n;
}

void PrintText(const std::string& path, const std::vector<IndexCheck>& checks,
               std::ostream& out) {
  const size_t problems = ProblemCount(checks);
  out << path << ": " << checks.size() << (checks.size() == 1 ? " index" : " indexes")
      << " checked, "
      << (problems == 0 ? std::string("all consistent with their rows")
                        : std::to_string(problems) + (problems == 1 ? " problem" : " problems"))
      << "\n";
  for (const IndexCheck& c : checks) {
    for (const layoutfile::IndexProblem& p : c.problems) {
      out << "  " << c.table << " / " << c.index << ": " << p.what << "\n";
    }
    if (!c.keys_compared) {
      out << "  " << c.table << " / " << c.index << ": note: " << c.keys_unchecked << "\n";
    }
  }
}

void PrintJson(const std::string& path, const std::vector<IndexCheck>& checks,
               std::ostream& out) {
  out << "{\"file\": " << JsonString(path)
      << ", \"healthy\": " << (ProblemCount(checks) == 0 ? "true" : "false")
      << ", \"indexes\": [";
  for (size_t i = 0; i < checks.size(); ++i) {
    const IndexCheck& c = checks[i];
    out << (i ? ", " : "") << "{\"table\": " << JsonString(c.table)
        << ", \"index\": " << JsonString(c.index) << ", \"real_index\": " << c.real_index
        << ", \"root_page\": " << c.root_page << ", \"depth\": " << c.depth
        << ", \"pages\": " << c.page_count << ", \"entries\": " << c.entries
        << ", \"keys_compared\": " << (c.keys_compared ? "true" : "false");
    if (!c.keys_compared) out << ", \"note\": " << JsonString(c.keys_unchecked);
    out << ", \"problems\": [";
    for (size_t k = 0; k < c.problems.size(); ++k) {
      out << (k ? ", " : "") << "{\"page\": " << c.problems[k].page
          << ", \"what\": " << JsonString(c.problems[k].what) << "}";
    }
    out << "]}";
  }
  out << "]}\n";
}

// One file: opened, every index checked, printed as text or one JSON line.
FileOutcome CheckOneFile(const Options& o, const std::string& path, Layout layout,
                         std::ostream& out, std::ostream& err) {
  FileOutcome outcome;
  try {
    auto db = OpenReadOnly(o, path, err);
    const std::vector<IndexCheck> checks = CheckFile(*db);
    if (o.json) {
      PrintJson(path, checks, out);
    } else {
      PrintText(path, checks, out);
    }
    outcome.findings = ProblemCount(checks) != 0;
    outcome.status = outcome.findings ? kFindings : kOk;
  } catch (const layoutfile::Error& e) {
    outcome.error = true;
    outcome.status = kFailed;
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
        return CheckOneFile(o, path, layout, file_out, file_err);
      },
      out, err);
}

}  // namespace kpxcheck
