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
  const LayoutViewEnd end =
      frmLayout::ShowPage(QString::fromStdString(review::LayoutCaption(page)), drawing,
                          [] { return review::RepairCurrentPage(); }, owner_);
  return end == LayoutViewEnd::kAbandon ? inspection::PageOutcome::kAbandon
                                                : inspection::PageOutcome::kClosed;
}

void DesktopInspectionUi::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ui::ProgramTitle(), ui::DisplayText(text),
                  QMessageBox::Ok, owner_);
  box.exec();
}

void DesktopInspectionUi::ShowError(int number, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ui::ProgramTitle(), ui::ErrorMessage(number, QString::fromStdString(text)),
                  QMessageBox::Ok, owner_);
  box.exec();
}

void InspectWithWindows(const QString& path, QWidget* owner) {
  DesktopInspectionUi ui(owner);
  inspection::InspectLayoutFile(path.toStdString(), ui);
}
