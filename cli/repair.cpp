#include "cli/repair.h"

#include <optional>
#include <vector>

#include "cli/batch.h"
#include "cli/inspect_report.h"
#include "cli/repair_report.h"
#include "inspection/global.h"
#include "inspection/inspect_run.h"
#include "inspection/key_list.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_repair.h"
#include "review/logic/review_state.h"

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
  // so a run's memory stays bounded.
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

  // Writes what the group holds. On a failure the held repairs are undone
  // in the report as in the file, and the error becomes the file's.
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
      for (size_t i : unwritten_) {
        file_.pages[i].status = Status::kFound;
        file_.pages[i].changes.clear();
      }
      failure_ = e.text();
      if (!unwritten_.empty()) {
        failure_ += " The repairs of the last " + std::to_string(unwritten_.size()) +
                    (unwritten_.size() == 1 ? " page were" : " pages were") + " not written.";
      }
      if (!file_.error_number) {
        file_.error_number = e.number();
        file_.error_text = failure_;
      }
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
// re-key and the free key slots, as they were before the attempt.
void NoteUnrepairable(PageReport& page, size_t free_slots) {
  page.status = Status::kUnrepairable;
  page.free_slots = free_slots;
  page.faulty_buttons = inspection::Global.LayoutDatabase.queries->CountButtonsByKeys(
      page.page, inspection::ParseKeyList(review::CurrentCombinedKeyList()),
      layoutfile::KeyMatch::kIn);
}

PageOutcome ReviewAndRepair(bool dry_run, PageReport& page, FileReport& file,
                            ReportCollector* report, GroupedRepairs& group) {
  try {
    // The drawing is what sets up the free key slots for the repair; without
    // a report nothing shows it, and the slots alone cost far less.
    if (report) {
      report->NoteDrawing(file,
                          review::PreparePageLayout(page.page, page.invalid, page.duplicate));
    } else {
      review::PreparePageSlots(page.page, page.invalid, page.duplicate);
    }
    const size_t free_slots = review::Review.KeySlotFree.FreeSlots().size();
    if (dry_run) {
      review::RepairPlan plan =
          review::PlanRepair(*inspection::Global.LayoutDatabase.queries, page.page,
                             review::CurrentCombinedKeyList(), review::Review.KeySlotFree);
      if (!plan.complete()) {
        NoteUnrepairable(page, free_slots);
        return PageOutcome::kClosed;
      }
      page.status = Status::kRepaired;
      page.changes = std::move(plan.details);
      return PageOutcome::kClosed;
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
        NoteUnrepairable(page, free_slots);
        return PageOutcome::kClosed;
      case review::RepairOutcome::Status::kError:
        // The pages repaired before this one are sound: they are written
        // when the file closes.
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

// One file: inspected, every faulty page repaired (or planned), printed.
FileOutcome RepairFile(const Options& o, const std::string& path, Layout layout,
                       ReportCollector* collector, std::ostream& out, std::ostream& err) {
  FileReport report;
  report.file = path;
  report.dry_run = o.dry_run;
  GroupedRepairs group(report, o.commit_every);
  RepairUi ui(
      report,
      [&](PageReport& page, FileReport& file) {
        return ReviewAndRepair(o.dry_run, page, file, collector, group);
      },
      group);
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
    // Before the first write: a report that cannot be made must not
    // leave a repaired file behind an exit status of failure.
    if (collected->Prepare(o.report, err) != kOk) {
      err << "kpxcheck: nothing was repaired\n";
      return kFailed;
    }
    // The collector follows one file at a time, and the report lists the
    // files in the order they are printed: one worker.
    options.jobs = 1;
  }
  ReportCollector* collector = collected ? &*collected : nullptr;
  int status = RunBatch(
      options, BatchKind::kRepair,
      [&](const std::string& path, Layout layout, std::ostream& file_out, std::ostream& file_err) {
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
