#include "cli/repair.h"

#include "cli/batch.h"
#include "cli/inspect_report.h"
#include "inspection/global.h"
#include "inspection/inspect_run.h"
#include "layoutfile/error.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_repair.h"

namespace kpxcheck {
namespace {

using inspection::PageOutcome;
using Status = PageReport::Status;

PageOutcome ReviewAndRepair(bool dry_run, PageReport& page, FileReport& file) {
  try {
    // The drawing is what sets up the free key slots for the repair.
    review::PreparePageLayout(page.page, page.invalid, page.duplicate);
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
                       std::ostream& out, std::ostream& err) {
  FileReport report;
  report.file = path;
  report.dry_run = o.dry_run;
  RecordingUi ui(report, [&](PageReport& page, FileReport& file) {
    return ReviewAndRepair(o.dry_run, page, file);
  });
  inspection::InspectOptions run;
  run.password = o.password;
  run.read_only = o.dry_run;
  const inspection::RunSummary summary = inspection::InspectLayoutFile(path, ui, run);
  report.format = summary.format;
  PrintReport(report, true, o.json, layout, out, err);
  return OutcomeOf(report, true);
}

}  // namespace

int RunRepair(const Options& o, std::ostream& out, std::ostream& err) {
  return RunBatch(
      o, "repair", true,
      [&](const std::string& path, Layout layout, std::ostream& file_out,
          std::ostream& file_err) { return RepairFile(o, path, layout, file_out, file_err); },
      out, err);
}

}  // namespace kpxcheck
