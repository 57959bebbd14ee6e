#include "app/desktop_inspection.h"

#include <QMessageBox>

#include "inspection/inspect_run.h"
#include "review/frm_layout.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_name.h"
#include "review/logic/page_repair.h"
#include "review/ui_text.h"

inspection::PageOutcome DesktopInspectionUi::ShowPageLayout(const std::string& page,
                                                            const std::string& invalid_keys,
                                                            const std::string& duplicate_keys) {
  // An engine error while the page is drawn reaches the run, which reports it.
  const review::PageDrawing drawing =
      review::PreparePageLayout(page, invalid_keys, duplicate_keys);
  const auto repair = [&] {
    review::RepairOutcome outcome = review::RepairCurrentPage();
    if (outcome.status == review::RepairOutcome::Status::kRepaired) {
      ++report_.counts.repaired;
      report_.pages.push_back({page, drawing, outcome.changes});
    } else if (outcome.status == review::RepairOutcome::Status::kUnrepairable) {
      ++report_.counts.unrepairable;
    }
    return outcome;
  };
  const LayoutViewEnd end =
      frmLayout::ShowPage(QString::fromStdString(review::LayoutCaption(page)), drawing, repair,
                          owner_, [this] { return Report(); });
  if (end == LayoutViewEnd::kSkipped) ++report_.counts.skipped;
  return end == LayoutViewEnd::kAbandon ? inspection::PageOutcome::kAbandon
                                                : inspection::PageOutcome::kClosed;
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
  box.exec();
}

void DesktopInspectionUi::ShowRolledBack(const std::string& path) {
  ShowMessage(inspection::RolledBackMessage(path));
}

void DesktopInspectionUi::ShowError(int number, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ui::ProgramTitle(), ui::ErrorMessage(number, QString::fromStdString(text)),
                  QMessageBox::Ok, owner_);
  box.exec();
}

void InspectWithWindows(const QString& path, QWidget* owner) {
  DesktopInspectionUi ui(owner, path);
  inspection::InspectLayoutFile(path.toStdString(), ui);
}
