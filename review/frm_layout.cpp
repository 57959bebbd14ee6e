/*
 * Shows one page's button drawing in a modal dialog and lets the user repair the page, skip it or
 * stop the whole run. ShowPage builds a view, Fill loads it with the drawing and the callbacks,
 * and the event loop runs until a handler calls done(). What happened is kept in `end_`, which the
 * handlers set before closing and ShowPage returns. cmdRepair_Click does the central work: it runs
 * the repair callback and turns its outcome into a new state of the view, an offer to rebuild
 * indexes, or an error message that ends the view.
 */
#include "review/frm_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <exception>

#include "review/layout_texts.h"
#include "review/logic/drawing_after_repair.h"
#include "review/logic/page_repair.h"
#include "review/page_picture.h"
#include "review/page_render.h"
#include "review/repair_details.h"
#include "review/save_suggestion.h"
#include "ui/ui_metrics.h"
#include "ui/ui_text.h"

using review::ButtonFill;
using review::RepairOutcome;

namespace {

QFrame* MakeSwatch(QWidget* parent, const char* name, QRect geometry) {
  auto* swatch = new QFrame(parent);
  swatch->setObjectName(name);
  swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  swatch->setLineWidth(2);
  // Without this the palette colour that SetBackground sets would not be painted.
  swatch->setAutoFillBackground(true);
  swatch->setGeometry(geometry);
  return swatch;
}

void SetBackground(QWidget* widget, QColor colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, colour);
  widget->setPalette(p);
}

// Uses only the top left corner of `geometry`; the size follows the text, so a longer translation
// or larger font is not cut off.
QLabel* MakeLegendLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(geometry.topLeft());
  label->adjustSize();  // sizes itself to its text
  return label;
}

// The message box area is sized for the classic 8-point dialog font; with a
// larger desktop font the success text would be cut off, so the label's
// font shrinks until the text fits.
void SetFittedText(QLabel* label, const QString& text) {
  label->setText(text);
  // Starts from the parent's font, not the label's own, so shrinking for one text does not carry
  // over to the next.
  QFont font = label->parentWidget()->font();
  // A font sized in pixels has no point size (-1); the label then keeps the font it has.
  if (font.pointSizeF() <= 0) return;
  const QRect area = label->contentsRect();
  const int flags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop;
  // From 9 points it tries 9, 8.5, 8 and so on down to 6. If none fits, the last size tried is
  // used and the text may still be cut.
  for (qreal size = font.pointSizeF(); size >= 6; size -= 0.5) {
    font.setPointSizeF(size);
    if (QFontMetrics(font).boundingRect(area, flags, text).height() <= area.height()) break;
  }
  label->setFont(font);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

// Builds the fixed layout once; what depends on the page is set later by Fill. The widgets are
// children of the dialog or of its labels, so Qt deletes them and the member pointers own nothing.
frmLayout::frmLayout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmLayout");
  setWindowTitle(tr("Button Layout"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(ui::TwipsSize(4785, 6810));

  Picture1_ = new review::PagePicture(this);
  Picture1_->setObjectName("Picture1");
  Picture1_->setGeometry(ui::TwipsRect(840, 0, 3150, 3450));

  picValid_ = MakeSwatch(this, "picValid", ui::TwipsRect(1530, 3510, 375, 375));
  picDuplicate_ = MakeSwatch(this, "picDuplicate", ui::TwipsRect(1530, 3975, 375, 375));
  picInvalid_ = MakeSwatch(this, "picInvalid", ui::TwipsRect(1530, 4440, 375, 375));
  MakeLegendLabel(this, "Label1_0", tr("Valid Button"), ui::TwipsRect(2010, 3600, 855, 195));
  MakeLegendLabel(this, "Label1_1", tr("Duplicate Button"), ui::TwipsRect(2010, 4065, 1185, 195));
  MakeLegendLabel(this, "Label1_2", tr("Invalid Button"), ui::TwipsRect(2010, 4530, 975, 195));

  Label2_ = new QLabel(ui::DisplayText(review::kDesignQuestion), this);
  Label2_->setObjectName("Label2");
  Label2_->setGeometry(ui::TwipsRect(120, 4920, 4455, 1215));
  Label2_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label2_->setWordWrap(true);
  Label2_->setAutoFillBackground(true);
  SetBackground(Label2_, palette().color(QPalette::Button));
  // Inside the message area, below the one-line failure text, which stays
  // as it is.
  lblReason_ = new QLabel(Label2_);
  lblReason_->setObjectName("lblReason");
  // Taken from Label2_'s size at this moment, so Label2_ must have its geometry first. No layout
  // adjusts it later; the dialog's fixed size keeps it right.
  lblReason_->setGeometry(Label2_->rect().adjusted(6, 24, -6, -2));
  lblReason_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblReason_->setWordWrap(true);
  lblReason_->hide();

  // Beside the legend, where the classic layout leaves room.
  lblContext_ = new QLabel(this);
  lblContext_->setObjectName("lblContext");
  lblContext_->setGeometry(ui::TwipsRect(90, 3510, 1410, 1305));
  lblContext_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblContext_->setWordWrap(true);

  cmdRepair_ = MakeButton(this, "cmdRepair", tr("&Repair"), ui::TwipsRect(1042, 6240, 975, 495));
  // OK overlaps both Repair and Skip (it spans 1920 to 2775, Repair ends at 2017, Skip starts at
  // 2767), so it must not be shown together with them. Details starts at 2880 and can stand beside
  // OK, but it covers part of Skip.
  cmdOK_ = MakeButton(this, "cmdOK", tr("&OK"), ui::TwipsRect(1920, 6240, 855, 495));
  cmdSkipRepair_ =
      MakeButton(this, "cmdSkipRepair", tr("&Skip"), ui::TwipsRect(2767, 6240, 975, 495));
  // Not part of the classic layout: stands where Skip was, once Skip is gone.
  cmdDetails_ =
      MakeButton(this, "cmdDetails", tr("&Details..."), ui::TwipsRect(2880, 6240, 975, 495));
  cmdOK_->hide();
  cmdDetails_->hide();

  connect(cmdRepair_, &QPushButton::clicked, this, &frmLayout::cmdRepair_Click);
  connect(cmdSkipRepair_, &QPushButton::clicked, this, &frmLayout::cmdSkipRepair_Click);
  connect(cmdOK_, &QPushButton::clicked, this, &frmLayout::cmdOK_Click);
  connect(cmdDetails_, &QPushButton::clicked, this, &frmLayout::cmdDetails_Click);
}

// The state before a repair. The handlers switch to the other pair, OK and perhaps Details, once
// there is a result.
void frmLayout::SetInitialButtons() {
  cmdRepair_->show();
  cmdSkipRepair_->show();
  cmdOK_->hide();
  cmdDetails_->hide();
}

// Puts up to three lines beside the legend and leaves out those with nothing to say; with no lines
// the label is hidden.
void frmLayout::SetContext(const LayoutViewContext& context) {
  QStringList lines;
  if (!context.file.isEmpty()) {
    const QString name = QFileInfo(context.file).fileName();
    // Cut in the middle, so the start of the name and its extension stay readable; the tooltip has
    // the full path.
    lines << QFontMetrics(lblContext_->font())
                 .elidedText(name, Qt::ElideMiddle, lblContext_->width());
  }
  // Counts the faulty pages only, beside a caption that names the page.
  // Where the line is too long for the room beside the legend, "1 of 6"
  // stays together.
  if (context.page > 0 && context.pages > 0) {
    const QString of = QString(QChar::Nbsp) + "of" + QChar::Nbsp;
    // The spaces are replaced after translation, so a translation without " of " stays as it is.
    lines << tr("Faulty page %1 of %2").arg(context.page).arg(context.pages).replace(" of ", of);
  }
  if (!context.inspect_only.isEmpty()) lines << tr("Inspect only");
  lblContext_->setText(lines.join('\n'));
  QString tip = QDir::toNativeSeparators(context.file);
  if (!context.inspect_only.isEmpty()) tip += (tip.isEmpty() ? "" : "\n") + context.inspect_only;
  lblContext_->setToolTip(tip);
  lblContext_->setVisible(!lines.isEmpty());
  // Also serves as a flag: when it is not empty, cmdRepair_Click takes an error as a refusal of
  // this page and offers no rebuild.
  inspect_only_ = context.inspect_only;
  cmdRepair_->setToolTip(inspect_only_);
}

// Resets everything that belongs to a page, so nothing of an earlier one, such as its changes or a
// rebuild already offered, reaches the next.
void frmLayout::Fill(const QString& caption, const review::PageDrawing& drawing,
                     review::RepairFn repair, review::ReportFn report,
                     const LayoutViewContext& context) {
  SetContext(context);
  lblReason_->hide();
  repair_ = std::move(repair);
  report_ = std::move(report);
  rebuild_ = context.rebuild;
  rebuild_offered_ = false;
  changes_.clear();
  // The default result: Skip and the title bar's close button set nothing themselves, so closing
  // before a repair counts as skipped.
  end_ = LayoutViewEnd::kSkipped;
  Picture1_->Clear();
  SetInitialButtons();
  SetFittedText(Label2_, ui::DisplayText(review::kRepairQuestion));
  SetBackground(picValid_, review::FillColour(ButtonFill::kValid));
  SetBackground(picInvalid_, review::FillColour(ButtonFill::kInvalid));
  SetBackground(picDuplicate_, review::FillColour(ButtonFill::kDuplicate));
  setWindowTitle(caption);
  Picture1_->SetDrawing(drawing);
  // Save Picture As... starts beside the layout file, as Save Report does.
  const QString picture_tail = "-" + review::FileNamePart(caption) + ".png";
  // The report is asked for here, before any repair, just to suggest a path; without a callback an
  // empty report stands in.
  Picture1_->SetSavePath(review::SuggestedSavePath(report_ ? report_() : review::RepairReport{},
                                                   picture_tail, "page" + picture_tail));
}

// Blocks until the user is done with the page. The view lives on the stack, so its callbacks and
// changes go when this returns.
LayoutViewEnd frmLayout::ShowPage(const QString& caption, const review::PageDrawing& drawing,
                                  const review::RepairFn& repair, QWidget* owner,
                                  const review::ReportFn& report,
                                  const LayoutViewContext& context) {
  frmLayout view(owner);
  view.Fill(caption, drawing, repair, report, context);
  view.setWindowModality(Qt::ApplicationModal);
  if (owner == nullptr) {
    // No owner to centre on: centre on the screen instead.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = view.frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      view.move(frame.topLeft());
    }
  }
  view.exec();
  // The dialog's own result code would not do: skipping, stopping and abandoning all close with
  // Rejected.
  return view.end();
}

// Errors are sorted in a fixed order: first the rebuild offer, then the refusal of a file open for
// inspection only, then the message box that abandons the run. What is left is a page repaired or
// one that cannot be.
void frmLayout::cmdRepair_Click() {
  RepairOutcome outcome;
  try {
    // Without a repair callback the page counts as repaired, with no changes.
    outcome = repair_ ? repair_() : RepairOutcome{RepairOutcome::Status::kRepaired, {}, 0, {}};
  } catch (const std::exception& e) {
    // The repair reports errors in its outcome; anything thrown is a fault
    // of its own, shown the same way rather than lost in the event loop.
    outcome = RepairOutcome{RepairOutcome::Status::kError, {}, 0, e.what()};
  }
  // Kept for the Details dialog; a second try replaces it.
  changes_ = outcome.changes;
  if (outcome.status == RepairOutcome::Status::kError && rebuild_ && inspect_only_.isEmpty() &&
      !rebuild_offered_ &&
      review::RebuildMends(outcome)) {
    // Set before the retry below, which calls this method again: a second error then falls through
    // to the message box instead of offering another rebuild.
    rebuild_offered_ = true;
    if (OfferRebuild(outcome)) {
      cmdRepair_Click();  // the same page, now over sound indexes
      return;
    }
    // Reached on No and on a failed rebuild. OfferRebuild has already shown the error, so no
    // further message follows.
    end_ = LayoutViewEnd::kAbandon;
    done(QDialog::Rejected);
    return;
  }
  if (outcome.status == RepairOutcome::Status::kError && !inspect_only_.isEmpty()) {
    // Nothing can have been written to a file opened for inspection only:
    // this page is refused, and the run goes on with the next.
    end_ = LayoutViewEnd::kRefused;
    cmdRepair_->hide();
    cmdSkipRepair_->hide();
    cmdOK_->show();
    cmdOK_->setFocus();
    // Must come before ShowReason, which takes its font from Label2_.
    SetFittedText(Label2_, ui::DisplayText(review::kRepairFailed));
    ShowReason(QString::fromStdString(outcome.error_text));
    return;
  }
  if (outcome.status == RepairOutcome::Status::kError) {
    end_ = LayoutViewEnd::kAbandon;
    QMessageBox box(
        QMessageBox::Critical, ui::ProgramTitle(),
        ui::ErrorMessage(outcome.error_number, QString::fromStdString(outcome.error_text)),
        QMessageBox::Ok, this);
    box.exec();
    done(QDialog::Rejected);
    return;
  }
  cmdRepair_->hide();
  cmdSkipRepair_->hide();
  cmdOK_->show();
  // A repair that changed nothing has no details to show.
  cmdDetails_->setVisible(!changes_.empty());
  cmdOK_->setFocus();
  if (outcome.status == RepairOutcome::Status::kRepaired) {
    end_ = LayoutViewEnd::kRepaired;
    SetFittedText(Label2_, ui::DisplayText(review::kRepairSucceeded));
    // Only the buttons that got a new key are left marked to re-learn.
    if (!changes_.empty()) {
      // Worked out from the drawing on show, so the picture changes without the page being read
      // again here.
      Picture1_->SetDrawing(review::DrawingAfterRepair(Picture1_->drawing(), changes_));
    }
  } else {
    end_ = LayoutViewEnd::kUnrepairable;
    SetFittedText(Label2_, ui::DisplayText(review::kRepairFailed));
    ShowReason(QString::fromStdString(
        review::UnrepairableReason(outcome.faulty_buttons, outcome.free_slots)));
  }
}

// Fits the reason into its own label as SetFittedText does, but starts from the font Label2_ ended
// up with. The tooltip holds the whole text in case even the smallest size is too large.
void frmLayout::ShowReason(const QString& reason) {
  // No larger than the failure text above it, smaller where it is long.
  lblReason_->setFont(Label2_->font());
  QFont font = Label2_->font();
  const QRect area = lblReason_->contentsRect();
  const int flags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop;
  for (qreal size = font.pointSizeF(); size >= 6; size -= 0.5) {
    font.setPointSizeF(size);
    if (QFontMetrics(font).boundingRect(area, flags, reason).height() <= area.height()) break;
  }
  // Without a point size the loop did not run, and the font set at the top stays.
  if (font.pointSizeF() > 0) lblReason_->setFont(font);
  lblReason_->setText(reason);
  lblReason_->setToolTip(reason);
  lblReason_->show();
}

// Returns true only when the user agreed and the rebuild succeeded, which is when trying the
// repair again makes sense. Either way the result of a rebuild is shown before returning.
bool frmLayout::OfferRebuild(const RepairOutcome& refused) {
  QMessageBox ask(QMessageBox::Warning, ui::ProgramTitle(),
                  ui::ErrorMessage(refused.error_number, QString::fromStdString(refused.error_text)) +
                      "\n\n" + tr("An index of the file is damaged. Rebuild the file's indexes "
                                   "from its rows now? The rows are not changed, and the page's "
                                   "repair is then tried again."),
                  QMessageBox::Yes | QMessageBox::No, this);
  ask.setObjectName("msgRebuildIndexes");
  // Enter alone must not start a change to the file.
  ask.setDefaultButton(QMessageBox::No);
  if (ask.exec() != QMessageBox::Yes) return false;
  const review::IndexHealOutcome heal = rebuild_();
  QMessageBox told(heal.rebuilt ? QMessageBox::Information : QMessageBox::Critical,
                   ui::ProgramTitle(),
                   heal.rebuilt ? QString::fromStdString(heal.text)
                                : ui::ErrorMessage(heal.error_number, QString::fromStdString(heal.text)),
                   QMessageBox::Ok, this);
  told.setObjectName(heal.rebuilt ? "msgIndexesRebuilt" : "msgRebuildFailed");
  told.exec();
  return heal.rebuilt;
}

// Leaves `end_` at the kSkipped that Fill set; the button is hidden once a result is on show.
void frmLayout::cmdSkipRepair_Click() { done(QDialog::Rejected); }

// Sets no result, because cmdRepair_Click stored it before it showed this button.
void frmLayout::cmdOK_Click() {
  SetInitialButtons();
  done(QDialog::Accepted);
}

// Opens over the view and returns to it, so the details can be opened again until OK is pressed.
void frmLayout::cmdDetails_Click() {
  review::RepairDetails details(changes_, this, report_);
  details.exec();
}

// Changes `end_` only after a Yes; on No the view stays as it was. A Yes replaces any earlier
// result, kRepaired included, so the caller sees kStopped.
void frmLayout::AskStop() {
  QMessageBox box(QMessageBox::Question, ui::ProgramTitle(), tr("Stop the inspection?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName("msgStop");
  box.setInformativeText(
      tr("The pages after this one are not inspected. What was repaired stays repaired."));
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  end_ = LayoutViewEnd::kStopped;
  done(QDialog::Rejected);
}

// A key press has no pointer position to go by, so the menu opens at the middle of the picture.
void frmLayout::ShowPictureMenu() {
  Picture1_->ShowMenu(Picture1_->mapToGlobal(Picture1_->rect().center()));
}

// Esc must be caught before QDialog sees it, since the base class would reject the dialog and the
// page would count as skipped.
void frmLayout::keyPressEvent(QKeyEvent* event) {
  // The view has no cancel button: Esc asks, rather than skipping the page.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    AskStop();
    return;
  }
  const bool shift_f10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
  if (event->key() == Qt::Key_Menu || shift_f10) {
    // The Menu key can also bring a keyboard context menu event, and the flag tells
    // contextMenuEvent to drop it. Shift+F10 clears the flag. It is set before the menu opens, so
    // it already holds if that event arrives while the menu is up.
    menu_from_key_ = event->key() == Qt::Key_Menu;
    ShowPictureMenu();
    return;
  }
  QDialog::keyPressEvent(event);
}

void frmLayout::contextMenuEvent(QContextMenuEvent* event) {
  // The drawing has a menu of its own; from the keyboard it opens wherever
  // the focus is.
  if (event->reason() != QContextMenuEvent::Keyboard) {
    QDialog::contextMenuEvent(event);
    return;
  }
  if (menu_from_key_) {
    // Cleared after one use, so a later keyboard request opens the menu again.
    menu_from_key_ = false;  // already opened by the key press
    return;
  }
  ShowPictureMenu();
}
