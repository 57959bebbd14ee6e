#include "cli/repair.h"

#include <optional>

#include "cli/batch.h"
#include "cli/inspect_report.h"
#include "cli/repair_report.h"
#include "inspection/global.h"
#include "inspection/inspect_run.h"
#include "layoutfile/error.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_repair.h"

namespace kpxcheck {
namespace {

using inspection::PageOutcome;
using Status = PageReport::Status;

PageOutcome ReviewAndRepair(bool dry_run, PageReport& page, FileReport& file,
                            ReportCollector* report) {
  try {
    // The drawing is what sets up the free key slots for the repair.
    review::PageDrawing drawing = review::PreparePageLayout(page.page, page.invalid, page.duplicate);
    if (report) report->NoteDrawing(file, std::move(drawing));
    if (dry_run) {
      review::RepairPlan plan =
          review::PlanRepair(*inspection::Global.LayoutDatabase.queries, page.page,
                             review::CurrentCombinedKeyList(), review::Review.KeySlotFree);
      page.status = plan.complete() ? Status::kRepaired : Status::kUnrepairable;
      if (plan.complete()) page.changes = std::move(plan.details);
      return PageOutcome::kClosed;
    }
    review::RepairOutcome outcome = review::RepairCurrentPage();
    switch (outcome.status) {
      case review::RepairOutcome::Status::kRepaired:
        page.status = Status::kRepaired;
        page.changes = std::move(outcome.changes);
        return PageOutcome::kClosed;
      case review::RepairOutcome::Status::kUnrepairable:
        page.status = Status::kUnrepairable;
        return PageOutcome::kClosed;
      case review::RepairOutcome::Status::kError:
        file.error_number = outcome.error_number;
        file.error_text = outcome.error_text;
        return PageOutcome::kAbandon;
    }
  } catch (const layoutfile::Error& e) {
    file.error_number = e.number();
    file.error_text = e.text();
  }
  return PageOutcome::kAbandon;
}

// One file: inspected, every faulty page repaired (or planned), printed.
FileOutcome RepairFile(const Options& o, const std::string& path, Layout layout,
                       ReportCollector* collector, std::ostream& out, std::ostream& err) {
  FileReport report;
  report.file = path;
  report.dry_run = o.dry_run;
  CountingUi ui(report, [&](PageReport& page, FileReport& file) {
    return ReviewAndRepair(o.dry_run, page, file, collector);
  });
  inspection::InspectOptions run;
  run.password = o.password;
  run.read_only = o.dry_run;
  const inspection::RunSummary summary = inspection::InspectLayoutFile(path, ui, run);
  report.format = summary.format;
  PrintReport(report, true, o.json, layout, out, err);
  if (collector) collector->AddFile(report, ui.inspected());
  return OutcomeOf(report, true);
}

}  // namespace

int RunRepair(const Options& o, std::ostream& out, std::ostream& err) {
  if (!o.report.empty() && o.dry_run) {
    err << "kpxcheck: --report is for a real repair, not --dry-run (see kpxcheck --help)\n";
    return kFailed;
  }
  std::optional<ReportCollector> collected;
  Options options = o;
  if (!o.report.empty()) {
    collected.emplace();
    // The collector follows one file at a time, and the report lists the
    // files in the order they are printed: one worker.
    options.jobs = 1;
  }
  ReportCollector* collector = collected ? &*collected : nullptr;
  int status = RunBatch(
      options, "repair", true,
      [&](const std::string& path, Layout layout, std::ostream& file_out,
          std::ostream& file_err) {
        return RepairFile(options, path, layout, collector, file_out, file_err);
      },
      out, err);
  // The repairs stay written even when the report cannot be.
  if (collector) {
    out.flush();
    status = CombineStatus(status, collector->Write(o.report, err));
  }
  return status;
}

}  // namespace kpxcheck
