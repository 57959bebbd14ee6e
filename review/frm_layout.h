// The layout view: one faulty page drawn to scale, a legend, the repair
// question and Repair / Skip / OK.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "review/logic/repair_report.h"
#include "review/logic/page_drawing.h"
#include "review/logic/repair_outcome.h"

class QLabel;
class QPushButton;
class QFrame;

namespace review {
class PagePicture;
}

// How one showing of the view ended.
enum class LayoutViewEnd {
  kSkipped,       // Skip or the close box before Repair; nothing written
  kRepaired,      // closed after a successful repair
  kUnrepairable,  // closed after a repair that ran out of free slots
  kAbandon,       // the repair failed with an error; the caller ends the run
};

class frmLayout : public QDialog {
  Q_OBJECT

 public:
  explicit frmLayout(QWidget* parent = nullptr);

  // Shows `drawing` under `caption` modally and returns when the view is
  // closed. `repair` runs only if the user presses Repair; `report`, if
  // given, is what the Details window saves and prints.
  static LayoutViewEnd ShowPage(const QString& caption, const review::PageDrawing& drawing,
                                const review::RepairFn& repair, QWidget* owner = nullptr,
                                const review::ReportFn& report = {});

  // Sets up the view for one page; ShowPage calls it before the modal loop.
  void Fill(const QString& caption, const review::PageDrawing& drawing, review::RepairFn repair,
            review::ReportFn report = {});
  LayoutViewEnd end() const { return end_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void cmdRepair_Click();
  void cmdSkipRepair_Click();
  void cmdOK_Click();
  void cmdDetails_Click();
  void SetInitialButtons();

  review::PagePicture* Picture1_;
  QFrame* picValid_;
  QFrame* picDuplicate_;
  QFrame* picInvalid_;
  QLabel* Label2_;
  QPushButton* cmdRepair_;
  QPushButton* cmdOK_;
  QPushButton* cmdSkipRepair_;
  QPushButton* cmdDetails_;

  // The close box ends the showing as Skip (before a repair) or OK (after
  // one) would; end_ already says which.
  review::RepairFn repair_;
  review::ReportFn report_;
  std::vector<review::RepairChange> changes_;
  LayoutViewEnd end_ = LayoutViewEnd::kSkipped;
};
