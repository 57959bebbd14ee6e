#include "cli/repair.h"

#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "cli/batch.h"
#include "cli/inspect_report.h"
#include "cli/repair_report.h"
#include "cli/stop_signal.h"
#include "inspection/global.h"
#include "inspection/inspect_run.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_rebuild.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_repair.h"
#include "review/logic/review_state.h"
#include "review/logic/written_before.h"

namespace kpxcheck {
namespace {

using inspection::PageOutcome;
using Status = PageReport::Status;

// A run's page repairs are held in memory and written together, in one
// commit per group, rather than flushed through the journal page by page:
// the flushes are what a repair's time goes to. Each page repair stays
// whole either way, and a held group is written before the file closes,
// however the run ends.
class GroupedRepairs {
 public:
  // Beyond this many held pages the group is written and a new one begun,
  // so a run's memory stays bounded. A dry run keeps every page it wrote
  // in memory to the end of the file's run, however the groups go: bounded
  // by the pages a repair of the file changes (431 of 4,601 on the bench
  // file, under 1 MiB).
  static constexpr size_t kMaxHeldPages = 4096;

  // `every`: pages repaired per commit; 0 for one commit when the file closes.
  GroupedRepairs(FileReport& file, unsigned every) : file_(file), every_(every) {}

  layoutfile::Database::WriteGroup Begin() {
    layoutfile::Database::WriteGroup writes(*inspection::Global.LayoutDatabase.db);
    writes.Begin();
    return writes;
  }
  void NoteRepaired(size_t page_index) { unwritten_.push_back(page_index); }
  // Whether the group is due to be written now.
  bool Due(const layoutfile::Database::WriteGroup& writes) const {
    return writes.held_pages() >= kMaxHeldPages || (every_ != 0 && unwritten_.size() >= every_);
  }

  // Writes what the group holds (a dry run keeps it in memory). On a
  // failure the held repairs are undone in the report as in the file, and
  // the error becomes the file's, or is told after the one it already has.
  bool Write() noexcept {
    const inspection::LayoutFile& open = inspection::Global.LayoutDatabase;
    if (!open.IsOpen()) return true;
    layoutfile::Database::WriteGroup writes(*open.db);
    if (!writes.open()) return true;
    try {
      writes.Write();
      unwritten_.clear();
      return true;
    } catch (const layoutfile::Error& e) {
      // A change that reached the file for good despite the error (only
      // the flush of its journal's removal failed) stays repaired.
      const bool kept = writes.kept_despite_failure();
      for (size_t i : kept ? std::vector<size_t>{} : unwritten_) {
        file_.pages[i].status = Status::kFound;
        file_.pages[i].changes.clear();
      }
      failure_ = e.text();
      if (!unwritten_.empty() && !kept) {
        failure_ += " The repairs of the last " + std::to_string(unwritten_.size()) +
                    (unwritten_.size() == 1 ? " page " : " pages ") +
                    (file_.dry_run ? "would not be written." : "were not written.");
      }
      if (!file_.error_number) {
        file_.error_number = e.number();
        file_.error_text = failure_;
      } else {
        file_.error_text += " " + failure_;
      }
      file_.repair_error = true;
      file_.message.clear();
      unwritten_.clear();
      return false;
    }
  }

  // Why the last write failed; empty if none did.
  const std::string& failure() const { return failure_; }

 private:
  FileReport& file_;
  unsigned every_;
  std::vector<size_t> unwritten_;  // pages repaired in the held group
  std::string failure_;
};

// Why the page on view cannot be repaired, in numbers: its buttons to
// re-key and the free key slots, as the repair counted them.
void NoteUnrepairable(PageReport& page, const review::RepairOutcome& outcome) {
  page.status = Status::kUnrepairable;
  page.faulty_buttons = outcome.faulty_buttons;
  page.free_slots = outcome.free_slots;
}

// A dry run takes this very path too: its open keeps the writes in memory
// (InspectOptions::dry_run), so it meets every refusal the real run would.
PageOutcome ReviewAndRepair(PageReport& page, FileReport& file, ReportCollector* report,
                            GroupedRepairs& group) {
  try {
    // The drawing is what sets up the free key slots for the repair; without
    // a report nothing shows it, and the slots alone cost far less.
    if (report) {
      report->NoteDrawing(file,
                          review::PreparePageLayout(page.page, page.invalid, page.duplicate));
    } else {
      review::PreparePageSlots(page.page, page.invalid, page.duplicate);
    }
    const layoutfile::Database::WriteGroup writes = group.Begin();
    review::RepairOutcome outcome = review::RepairCurrentPage();
    switch (outcome.status) {
      case review::RepairOutcome::Status::kRepaired:
        page.status = Status::kRepaired;
        page.changes = std::move(outcome.changes);
        if (!page.changes.empty()) group.NoteRepaired(&page - file.pages.data());
        if (group.Due(writes) && !group.Write()) {
          return PageOutcome::kAbandon;
        }
        return PageOutcome::kClosed;
      case review::RepairOutcome::Status::kUnrepairable:
        NoteUnrepairable(page, outcome);
        return PageOutcome::kClosed;
      case review::RepairOutcome::Status::kError:
        // The pages repaired before this one are sound: they are written
        // when the file closes.
        file.error_number = outcome.error_number;
        file.error_text = outcome.error_text;
        file.repair_error = true;
        return PageOutcome::kAbandon;
    }
  } catch (const layoutfile::Error& e) {
    file.error_number = e.number();
    file.error_text = e.text();
    file.repair_error = true;
  }
  return PageOutcome::kAbandon;
}

// An error that ended a repair run, or came after pages were repaired, is
// followed by what the run had written by then: the pages listed as
// repaired, now that the file is closed and every write is done or undone.
void TellWrittenBeforeError(FileReport& report) {
  if (!report.error_number) return;
  review::WrittenSoFar written;
  for (const PageReport& p : report.pages) {
    if (p.status == Status::kRepaired) written.Add(p.changes);
  }
  if (!report.repair_error && written.pages == 0) return;
  report.error_text += " " + review::WrittenBeforeError(written, report.dry_run);
  report.written = written;
}

// An error that ended the run before its last page leaves the pages after
// it unlooked at: their faults are not known, and a technician must run it
// again for them.
void TellNotInspected(FileReport& report, int inspected, size_t listed) {
  if (!report.error_number || inspected < 0 || listed <= static_cast<size_t>(inspected)) return;
  const size_t left = listed - static_cast<size_t>(inspected);
  report.error_text += " The last " + std::to_string(left) + " of the file's " +
                       std::to_string(listed) +
                       (left == 1 ? " pages was" : " pages were") +
                       " not inspected, so their faults are not known.";
}

// Records the run like CountingUi and writes the held repairs before the
// file closes.
class RepairUi : public CountingUi {
 public:
  RepairUi(FileReport& report, ReviewFn review, GroupedRepairs& group)
      : CountingUi(report, std::move(review)), group_(group) {}
  void FileClosing() noexcept override { group_.Write(); }
  // An error that ended the run comes after the file closed: a failed
  // write of the held repairs is told beside it.
  void ShowError(int number, const std::string& text) override {
    CountingUi::ShowError(number, group_.failure().empty() ? text : text + " " + group_.failure());
  }

 private:
  GroupedRepairs& group_;
};

// How a run treats a file besides repairing it.
struct FileRun {
  ReportCollector* collector = nullptr;
  // The plan of a run with a report: the writes are kept in memory, but
  // everything is worded as the real run words it, so that the report
  // drawn from the plan is the one the real run would draw.
  bool plan = false;
  // Files whose open undid an interrupted change: the plan's open does
  // that, and the real run tells it.
  std::set<std::string>* rolled_back = nullptr;
};

// One file: inspected, every faulty page repaired (or planned), printed.
FileOutcome RepairFile(const Options& o, const std::string& path, Layout layout,
                       const FileRun& how, std::ostream& out, std::ostream& err) {
  FileReport report;
  report.file = path;
  report.dry_run = o.dry_run && !how.plan;
  GroupedRepairs group(report, o.commit_every);
  RepairUi ui(
      report,
      [&](PageReport& page, FileReport& file) {
        return ReviewAndRepair(page, file, how.collector, group);
      },
      group);
  inspection::InspectOptions run;
  run.password = o.password;
  run.dry_run = o.dry_run;
  run.file_system = o.file_system;
  const inspection::RunSummary summary = inspection::InspectLayoutFile(path, ui, run);
  report.format = summary.format;
  if (how.rolled_back) {
    if (how.plan && report.rolled_back) how.rolled_back->insert(path);
    if (!how.plan && how.rolled_back->count(path)) report.rolled_back = true;
  }
  TellWrittenBeforeError(report);
  // A refusal that a rebuild of the indexes mends ends with the command
  // that does it.
  if (report.error_number && report.error_text.find(layoutfile::kRebuildMends) != std::string::npos) {
    report.error_text += " Run 'kpxcheck reindex " + path + "' to rebuild its indexes.";
  }
  TellNotInspected(report, ui.inspected(), ui.listed());
  PrintReport(report, true, o.json, layout, out, err);
  if (how.collector) how.collector->AddFile(report, ui.inspected());
  return OutcomeOf(report, true);
}

int RunFiles(const Options& o, const FileRun& how, std::ostream& out, std::ostream& err) {
  return RunBatch(
      o, BatchKind::kRepair,
      [&](const std::string& path, Layout layout, std::ostream& file_out, std::ostream& file_err) {
        return RepairFile(o, path, layout, how, file_out, file_err);
      },
      out, err);
}

// A run with a report keeps the report's promise: a report that cannot be
// written leaves every file unchanged. The repair is planned first, with
// every write kept in memory, and the report drawn from the plan beside its
// place; then the real run writes, and the report is put into place when
// the run went as planned. When it did not (a write failed, a file changed
// meanwhile), the report is drawn again from what was done, or, when
// nothing was repaired, none is left.
int RunRepairWithReport(Options o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> inputs;
  for (const BatchEntry& e : ExpandInputs(o.args, o.recursive, nullptr)) inputs.push_back(e.path);
  // The collector follows one file at a time, and the report lists the
  // files in the order they are printed: one worker.
  o.jobs = 1;
  ReportCollector plan;
  if (plan.Prepare(o.report, inputs, err) != kOk) {
    err << "kpxcheck: nothing was repaired\n";
    return kFailed;
  }
  std::set<std::string> rolled_back;
  {
    Options dry = o;
    dry.dry_run = true;
    dry.progress = false;
    std::ostringstream unused_out, unused_err;  // the real run prints
    RunFiles(dry, {&plan, true, &rolled_back}, unused_out, unused_err);
  }
  if (StopRequested()) {
    err << "kpxcheck: stopped by " << StopSignalName()
        << " while the repair was planned; nothing was repaired\n";
    return StopStatus();
  }
  if (plan.Draft(o.report, err) != kOk) {
    err << "kpxcheck: nothing was repaired\n";
    return kFailed;
  }
  ReportCollector done;
  done.SetMade(plan.report().made);
  int status = RunFiles(o, {&done, false, &rolled_back}, out, err);
  out.flush();
  int repaired = 0;
  for (const review::ReportFile& f : done.report().files) repaired += f.counts.repaired;
  int written = kOk;
  if (ReportJson(done.report()) == ReportJson(plan.report())) {
    written = plan.Publish(o.report, inputs, err);
  } else if (repaired == 0) {
    // A write failed where the plan did not, and nothing is repaired: a
    // report of the plan would say what did not happen.
    plan.Discard();
    err << "kpxcheck: the report '" << o.report
        << "' was not written: the repair did not go as planned, and nothing was repaired\n";
    return CombineStatus(status, kFailed);
  } else {
    // Some of it was written: the report says what was.
    plan.Discard();
    written = done.Write(o.report, inputs, err);
  }
  if (written != kOk && repaired > 0) {
    err << "kpxcheck: the repairs listed are written, the report is not\n";
  }
  return CombineStatus(status, written);
}

}  // namespace

int RunRepair(const Options& o, std::ostream& out, std::ostream& err) {
  if (!o.report.empty() && o.dry_run) {
    err << "kpxcheck: --report is for a real repair, not --dry-run (see kpxcheck --help)\n";
    return kFailed;
  }
  if (!o.report.empty()) return RunRepairWithReport(o, out, err);
  return RunFiles(o, {}, out, err);
}

}  // namespace kpxcheck
