/*
 * Inspects files without changing them and prints the findings of each. RunBatch calls InspectFile
 * through the lambda; there a RecordingUi gathers the run's calls into a FileReport, which is
 * printed and then turned into the file's outcome.
 */
#include "cli/inspect.h"

#include "cli/batch.h"
#include "cli/inspect_report.h"
#include "inspection/inspect_run.h"

namespace kpxcheck {
namespace {

FileOutcome InspectFile(const Options& o, const std::string& path, Layout layout,
                        std::ostream& out, std::ostream& err) {
  FileReport report;
  report.file = path;
  // Without a review callback each page is closed as soon as it is recorded.
  RecordingUi ui(report, nullptr);
  inspection::InspectOptions run;
  run.password = o.password;
  run.read_only = true;
  const inspection::RunSummary summary = inspection::InspectLayoutFile(path, ui, run);
  // The format comes with the summary, not through `ui`, so it is copied before printing.
  report.format = summary.format;
  PrintReport(report, false, o.json, layout, out, err);
  return OutcomeOf(report, false);
}

}  // namespace

int RunInspect(const Options& o, std::ostream& out, std::ostream& err) {
  return RunBatch(
      o, BatchKind::kInspect,
      [&](const std::string& path, Layout layout, std::ostream& file_out, std::ostream& file_err) {
        return InspectFile(o, path, layout, file_out, file_err);
      },
      out, err);
}

}  // namespace kpxcheck
