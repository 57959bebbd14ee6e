#include "app/desktop_inspection.h"

#include <QMessageBox>

#include "inspection/inspect_run.h"
#include "review/frm_layout.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_name.h"
#include "review/logic/index_heal.h"
#include "review/logic/page_repair.h"
#include "review/logic/written_before.h"
#include "ui/ui_text.h"

inspection::PageOutcome DesktopInspectionUi::ShowPageLayout(const std::string& page,
                                                            const std::string& invalid_keys,
                                                            const std::string& duplicate_keys) {
  // An engine error while the page is drawn reaches the run, which reports it.
  const review::PageDrawing drawing =
      review::PreparePageLayout(page, invalid_keys, duplicate_keys);
  bool repair_ran = false;
  const auto repair = [&] {
    repair_ran = true;
    review::RepairOutcome outcome = review::RepairCurrentPage();
    if (outcome.status == review::RepairOutcome::Status::kRepaired) {
      ++report_.counts.repaired;
      report_.pages.push_back({page, drawing, outcome.changes});
    } else if (outcome.status == review::RepairOutcome::Status::kUnrepairable) {
      ++report_.counts.unrepairable;
      report_.left.push_back({page, invalid_keys, duplicate_keys,
                              review::LeftPage::Why::kUnrepairable, outcome.faulty_buttons,
                              outcome.free_slots});
    } else if (!inspect_only_.empty()) {
      // Nothing is ever written to a file opened for inspection only.
      outcome.error_text += " The file was not changed.";
    } else {
      report_.left.push_back(
          {page, invalid_keys, duplicate_keys, review::LeftPage::Why::kNotRepaired, 0, 0});
      // Each page is written when it is repaired: the pages repaired so far
      // are in the file, this one only if its change stood despite the
      // error (outcome.changes).
      if (!outcome.changes.empty()) {
        ++report_.counts.repaired;
        report_.pages.push_back({page, drawing, outcome.changes});
      }
      review::WrittenSoFar written;
      for (const review::ReportPage& done : report_.pages) written.Add(done.changes);
      outcome.error_text += " " + review::WrittenBeforeError(written, false);
    }
    return outcome;
  };
  ++shown_pages_;
  const LayoutViewContext context{QString::fromStdString(report_.path),
                                  static_cast<int>(shown_pages_), static_cast<int>(faulty_pages_),
                                  QString::fromStdString(inspect_only_),
                                  [] { return review::RebuildCurrentFileIndexes(); }};
  const LayoutViewEnd end =
      frmLayout::ShowPage(QString::fromStdString(review::LayoutCaption(page)), drawing, repair,
                          owner_, [this] { return Report(); }, context);
  // A page left as it was counts as skipped, also when the run stops there.
  if (end == LayoutViewEnd::kSkipped || end == LayoutViewEnd::kRefused ||
      (end == LayoutViewEnd::kStopped && !repair_ran)) {
    ++report_.counts.skipped;
    // Named once: an unrepairable page the user then skips is listed as that.
    if (report_.left.empty() || report_.left.back().page != page) {
      report_.left.push_back(
          {page, invalid_keys, duplicate_keys, review::LeftPage::Why::kSkipped, 0, 0});
    }
  }
  switch (end) {
    case LayoutViewEnd::kAbandon:
      return inspection::PageOutcome::kAbandon;
    case LayoutViewEnd::kStopped:
      report_.stopped = true;
      return inspection::PageOutcome::kStop;
    default:
      return inspection::PageOutcome::kClosed;
  }
}

void DesktopInspectionUi::PageInspected(const std::string&) { ++report_.counts.inspected; }

review::RepairReport DesktopInspectionUi::Report() const {
  review::RepairReport report;
  report.made = review::ReportTime(std::time(nullptr));
  report.files.push_back(report_);
  return report;
}

void DesktopInspectionUi::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ui::ProgramTitle(), ui::DisplayText(text),
                  QMessageBox::Ok, owner_);
  box.setObjectName("msgInspectionComplete");
  QStringList summary;
  // The message itself says when the user stopped the run.
  review::ReportFile counts;
  counts.counts = report_.counts;
  counts.error = report_.error;
  for (const std::string& line : review::SummaryLines(counts)) {
    summary << QString::fromStdString(line);
  }
  if (!inspect_only_.empty()) summary << QObject::tr("Inspect only: no page could be repaired.");
  box.setInformativeText(summary.join('\n'));
  box.exec();
}

void DesktopInspectionUi::InspectOnly(const std::string& why) {
  inspect_only_ = why;
  QMessageBox box(QMessageBox::Information, ui::ProgramTitle(),
                  QObject::tr("Inspect only: %1").arg(QString::fromStdString(why)), QMessageBox::Ok,
                  owner_);
  box.setObjectName("msgInspectOnly");
  box.setInformativeText(
      QObject::tr("Its pages are inspected and the faulty ones shown, but none can be repaired: "
                  "nothing is written to the file."));
  box.exec();
}

// Told as the file opens, before any page: the run's counts, all still
// zero, would read like an empty result.
void DesktopInspectionUi::ShowRolledBack(const std::string& path) {
  QMessageBox box(QMessageBox::Information, ui::ProgramTitle(),
                  ui::DisplayText(inspection::RolledBackMessage(path)), QMessageBox::Ok, owner_);
  box.setObjectName("msgRolledBack");
  box.exec();
}

void DesktopInspectionUi::ShowError(int number, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, ui::ProgramTitle(),
                  ui::ErrorMessage(number, QString::fromStdString(text)), QMessageBox::Ok, owner_);
  box.exec();
}

void InspectWithWindows(const QString& path, QWidget* owner) {
  DesktopInspectionUi ui(owner, path);
  inspection::InspectOptions options;
  options.count_faulty_pages = true;
  inspection::InspectLayoutFile(path.toStdString(), ui, options);
  // The view and the message boxes are gone; without a window manager to
  // pass it on, the focus would be nowhere.
  if (owner != nullptr) owner->activateWindow();
}
