// The layout view: one faulty page drawn to scale, a legend, the repair
// question and Repair / Skip / OK.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "review/logic/index_heal.h"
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
  kRefused,       // the file can only be inspected: Repair wrote nothing; go on
  kStopped,       // Esc, then Yes: the user stopped the run; a repair made stays
};

// Where the page stands in the run, shown in the view beside the caption.
struct LayoutViewContext {
  QString file;   // the layout file's path
  int page = 0;   // the page is `page` of `pages` pages with findings;
  int pages = 0;  // 0 when not known
  // Why the file can only be inspected, when it cannot be written: a
  // repair's error then refuses this page alone, and the run goes on.
  QString inspect_only;
  // Offered when a damaged index refuses the repair; none: not offered.
  review::IndexHealFn rebuild;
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
                                const review::ReportFn& report = {},
                                const LayoutViewContext& context = {});

  // Sets up the view for one page; ShowPage calls it before the modal loop.
  void Fill(const QString& caption, const review::PageDrawing& drawing, review::RepairFn repair,
            review::ReportFn report = {}, const LayoutViewContext& context = {});
  LayoutViewEnd end() const { return end_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void cmdRepair_Click();
  // A repair refused by a damaged index: offers to rebuild the file's
  // indexes; true when they were rebuilt and the repair is to be tried
  // again.
  bool OfferRebuild(const review::RepairOutcome& refused);
  void cmdSkipRepair_Click();
  void cmdOK_Click();
  void cmdDetails_Click();
  void SetInitialButtons();
  void SetContext(const LayoutViewContext& context);
  // Why the page was not repaired, under the failure text.
  void ShowReason(const QString& reason);
  // Esc: asks whether to stop the inspection, and stops it on Yes.
  void AskStop();
  void ShowPictureMenu();

  review::PagePicture* Picture1_;
  QFrame* picValid_;
  QFrame* picDuplicate_;
  QFrame* picInvalid_;
  QLabel* Label2_;
  QLabel* lblReason_;   // why a repair failed, under the failure text
  QLabel* lblContext_;  // the file and "Page n of m"
  QPushButton* cmdRepair_;
  QPushButton* cmdOK_;
  QPushButton* cmdSkipRepair_;
  QPushButton* cmdDetails_;

  // The close box ends the showing as Skip (before a repair) or OK (after
  // one) would; end_ already says which.
  review::RepairFn repair_;
  review::ReportFn report_;
  review::IndexHealFn rebuild_;
  bool rebuild_offered_ = false;  // once per page: a second refusal ends it
  std::vector<review::RepairChange> changes_;
  QString inspect_only_;
  LayoutViewEnd end_ = LayoutViewEnd::kSkipped;
  // The Menu key may also come back as a keyboard context menu event.
  bool menu_from_key_ = false;
};
