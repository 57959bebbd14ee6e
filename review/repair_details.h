// Small list of the buttons a repair re-keyed, so the user knows which ones
// to re-learn. The drawing itself shows no keys. Save Report and Print
// Report put every page repaired so far on paper.
#pragma once

#include <QDialog>
#include <QPageSize>
#include <vector>

#include "review/logic/repair_report.h"
#include "review/logic/repair_outcome.h"

namespace review {

class RepairDetails : public QDialog {
  Q_OBJECT

 public:
  // Without `report` the window offers no report.
  explicit RepairDetails(const std::vector<RepairChange>& changes, QWidget* parent = nullptr,
                         ReportFn report = {});

  // Writes the report to `path`; shows a message box and returns false if
  // it cannot.
  bool SaveReport(const QString& path);

 private:
  QStringList OpenFiles() const;
  void SaveReportClicked();
  void PrintReportClicked();

  ReportFn report_;
};

// The default printer's paper, or the locale's where there is no printer.
QPageSize DefaultReportPaper();

}  // namespace review
