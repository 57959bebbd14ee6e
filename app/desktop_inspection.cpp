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
    } else {
      // Each page is written when it is repaired: the pages repaired so far
      // are in the file, this one is not.
      review::WrittenSoFar written;
      for (const review::ReportPage& done : report_.pages) written.Add(done.changes);
      outcome.error_text += " " + review::WrittenBeforeError(written, false);
    }
    return outcome;
  };
  ++shown_pages_;
  const LayoutViewContext context{QString::fromStdString(report_.path),
                                  static_cast<int>(shown_pages_), static_cast<int>(faulty_pages_),
                                  [] { return review::RebuildCurrentFileIndexes(); }};
  const LayoutViewEnd end =
      frmLayout::ShowPage(QString::fromStdString(review::LayoutCaption(page)), drawing, repair,
                          owner_, [this] { return Report(); }, context);
  // A page left as it was counts as skipped, also when the run stops there.
  if (end == LayoutViewEnd::kSkipped || (end == LayoutViewEnd::kStopped && !repair_ran)) {
    ++report_.counts.skipped;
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
  for (const std::string& line : review::SummaryLines(report_)) {
    summary << QString::fromStdString(line);
  }
  box.setInformativeText(summary.join('\n'));
  box.exec();
}

void DesktopInspectionUi::ShowRolledBack(const std::string& path) {
  ShowMessage(inspection::RolledBackMessage(path));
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
