// What kpxcheck inspect and repair found in one file, recorded through the
// inspection run's screen interface, and how it is printed.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress.h"
#include "inspection/inspection_ui.h"
#include "layoutfile/pager/jet_format.h"
#include "review/logic/repair_outcome.h"
#include "review/logic/repair_report.h"
#include "review/logic/written_before.h"

namespace kpxcheck {

struct PageReport {
  enum class Status { kFound, kRepaired, kUnrepairable };
  std::string page;
  std::string invalid;    // key list
  std::string duplicate;  // key list
  Status status = Status::kFound;
  std::vector<review::RepairChange> changes;
  // Why an unrepairable page could not be repaired: it has more buttons to
  // re-key than free key slots.
  size_t faulty_buttons = 0;
  size_t free_slots = 0;
};

// The reason an unrepairable page gives, in the text, the JSON and the report.
using review::kUnrepairableReason;

struct FileReport {
  std::string file;
  std::optional<layoutfile::JetVersion> format;
  std::vector<PageReport> pages;
  std::string message;  // the closing message; empty if the run ended early
  std::optional<int> error_number;
  std::string error_text;
  bool dry_run = false;  // changes were planned, not written
  // A stop signal ended the run before its last page; `pages` are those it
  // reached, and what they say was done was done.
  bool interrupted = false;
  // The open undid a change that was interrupted earlier.
  bool rolled_back = false;
  // The error came while a page was repaired or its repair written.
  bool repair_error = false;
  // What a repair run had written when its error came (predicted, for a dry
  // run); the error's text says so too.
  std::optional<review::WrittenSoFar> written;
};

// Records every call into a FileReport. `review` runs while a page is "on
// view" (the repair, for kpxcheck repair); it may fill in the page's status
// and changes, or set the error and return kAbandon.
class RecordingUi : public inspection::InspectionUi {
 public:
  using ReviewFn = std::function<inspection::PageOutcome(PageReport&, FileReport&)>;

  // The run's pages are counted into the calling thread's current
  // FileProgress, if it has one.
  RecordingUi(FileReport& report, ReviewFn review)
      : report_(report), review_(std::move(review)), progress_(FileProgress::Current()) {}

  void PagesListed(size_t count) override {
    if (progress_) progress_->Listed(count);
  }
  void PageInspected(const std::string&) override {
    if (progress_) progress_->done.fetch_add(1, std::memory_order_relaxed);
  }
  // A stop asked for (stop_signal.h) ends the run here, before the page,
  // with the report marked as interrupted.
  inspection::PageOutcome ShowPageLayout(const std::string& page, const std::string& invalid_keys,
                                         const std::string& duplicate_keys) override;
  void ShowRolledBack(const std::string&) override { report_.rolled_back = true; }
  void ShowMessage(const std::string& text) override;
  void ShowError(int number, const std::string& text) override;

 private:
  FileReport& report_;
  ReviewFn review_;
  FileProgress* progress_;
};

// One JSON object on one line.
void PrintJson(const FileReport& report, bool with_changes, std::ostream& out);
// Readable text; errors go to `err`.
void PrintText(const FileReport& report, bool with_changes, std::ostream& out, std::ostream& err);

// The line that ends the listing of a file a stop signal cut short;
// `wrote`: its repairs were written, not planned.
std::string InterruptedLine(bool wrote);

// Worst first: an error, then findings left, then success.
int CombineStatus(int a, int b);

}  // namespace kpxcheck
