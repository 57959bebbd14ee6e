// The inspection run's screen in the desktop program: the modal layout view
// for each faulty page and message boxes.
#pragma once

#include <QWidget>

#include "inspection/inspection_ui.h"

class DesktopInspectionUi : public inspection::InspectionUi {
 public:
  // Windows open centred on `owner`, the main window.
  explicit DesktopInspectionUi(QWidget* owner) : owner_(owner) {}

  inspection::PageOutcome ShowPageLayout(const std::string& page, const std::string& invalid_keys,
                                         const std::string& duplicate_keys) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(int number, const std::string& text) override;

 private:
  QWidget* owner_;
};

// Runs the inspection of `path` with the desktop's windows.
void InspectWithWindows(const QString& path, QWidget* owner);
