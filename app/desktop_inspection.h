// The inspection run's screen in the desktop program: the modal layout view
// for each faulty page and message boxes.
#pragma once

#include <QWidget>

#include "inspection/inspection_ui.h"
#include "review/logic/repair_report.h"

class DesktopInspectionUi : public inspection::InspectionUi {
 public:
  // Windows open centred on `owner`, the main window.
  explicit DesktopInspectionUi(QWidget* owner, const QString& path = {}) : owner_(owner) {
    report_.path = path.toStdString();
  }

  void ShowRolledBack(const std::string& path) override;
  // Says at the start that no page can be repaired, and why.
  void InspectOnly(const std::string& why) override;
  void PageInspected(const std::string& page) override;
  void FaultyPagesCounted(size_t count) override { faulty_pages_ = count; }
  inspection::PageOutcome ShowPageLayout(const std::string& page, const std::string& invalid_keys,
                                         const std::string& duplicate_keys) override;
  // The closing message, with the run's page counts beneath its text.
  void ShowMessage(const std::string& text) override;
  void ShowError(int number, const std::string& text) override;

  // The report of every page repaired so far, for the Details window.
  review::RepairReport Report() const;

 private:
  QWidget* owner_;
  review::ReportFile report_;
  size_t faulty_pages_ = 0;
  size_t shown_pages_ = 0;
  std::string inspect_only_;  // why the file cannot be written, if it cannot
};

// Runs the inspection of `path` with the desktop's windows; the main window
// has the focus again afterwards.
void InspectWithWindows(const QString& path, QWidget* owner);
