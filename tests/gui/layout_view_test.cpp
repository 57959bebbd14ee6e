// The layout view's modal flow with a fake repair: Repair then OK, Skip,
// the close box, a failed repair and an engine error.
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "modal_helper.h"
#ifdef KPX_HAVE_PRINT
#include <QPrintDialog>
#include <QPrinterInfo>
#endif
#include "poppler.h"
#include "review/frm_layout.h"
#include "review/page_picture.h"
#include "review/repair_details.h"
#include "settings/settings.h"

using review::RepairOutcome;
using Status = review::RepairOutcome::Status;

namespace {

// The view is given this text as its window title and the report is expected to derive the same
// text from OnePageReport's page name, so a change here must be matched in that name and in the
// picture file names expected further down.
const QString kCaption = "Device: Front Desk, Page: 1";
const QString kQuestion =
    "This page contains invalid and/or duplicate buttons.\n\nWould you like to repair it?";
// Adjacent literals join into one string, so the two spaces before the closing quote are part of
// the text. The comparison is exact, and spacing and line breaks count.
const QString kSuccess =
    "Page Repaired Successfully!\n\nYou will need to re-learn the indicated buttons.  "
    "To print this picture, press Alt-PrintScreen on your keyboard, "
    "paste the image into Wordpad using Ctrl-V, and print the document.";
const QString kFailure = "Unable to repair page.  Click OK to continue.";

// One button of each fill, placed so that a single sample point tells them apart: (40,40) is in
// the duplicate, (100,40) in the invalid one, (40,120) in the valid one and (80,200) on the line.
// Tests also reach BAD.BTN as buttons[1], so the order matters as much as the coordinates.
review::PageDrawing Page() {
  review::PageDrawing page;
  page.lines.push_back({0, 200, 159});
  page.buttons = {
      {20, 20, 60, 60, review::ButtonFill::kDuplicate, "DUP_A.BTN", 9},
      {80, 20, 120, 60, review::ButtonFill::kInvalid, "BAD.BTN", 40},
      {20, 100, 60, 140, review::ButtonFill::kValid, "OK.BTN", 7},
  };
  return page;
}

// What the test saw of the view while it was up.
struct Seen {
  QString caption;
  QString label;
  // The flags start false and the texts empty, so a test whose handler never ran compares against
  // these defaults and not against stale values.
  bool repair = false, skip = false, ok = false, details = false;
  bool text_fits = false;
};

// Widgets are found by object name, so a rename in the view has to be followed here. Call it while
// the view is on screen: isVisible() is false for a child of a hidden window, and after closing
// all four buttons would read as absent.
Seen Look(QWidget* view) {
  Seen s;
  s.caption = view->windowTitle();
  auto* label = view->findChild<QLabel*>("Label2");
  s.label = label->text();
  // The text is laid out again with the label's own font, wrapped to its contents width; it fits
  // if the height that takes is no more than the contents height. A text that wraps to one line
  // too many gives false.
  s.text_fits =
      QFontMetrics(label->font())
          .boundingRect(label->contentsRect(), Qt::TextWordWrap | Qt::AlignHCenter, s.label)
          .height() <= label->contentsRect().height();
  s.repair = view->findChild<QPushButton*>("cmdRepair")->isVisible();
  s.skip = view->findChild<QPushButton*>("cmdSkipRepair")->isVisible();
  s.ok = view->findChild<QPushButton*>("cmdOK")->isVisible();
  s.details = view->findChild<QPushButton*>("cmdDetails")->isVisible();
  return s;
}

// The click is delivered before this returns. If the button opens a modal box, the call comes back
// only after that box is closed, so a handler for the box must be set up beforehand.
void Click(QWidget* view, const char* name) {
  QTest::mouseClick(view->findChild<QPushButton*>(name), Qt::LeftButton);
}

// The callable keeps its own copy of the outcome but only a pointer to the counter, so the counter
// must outlive the showing, while later edits to the caller's outcome have no effect on it.
review::RepairFn FakeRepair(int* calls, RepairOutcome outcome) {
  return [calls, outcome] {
    ++*calls;
    return outcome;
  };
}

// Names, rectangles and old keys repeat the two faulty buttons of Page(), so the changes describe
// that drawing: DUP_A.BTN goes from key 9 to 11 and BAD.BTN from 40 to 13. The last two members
// are the engine's error number and text, unused on success.
RepairOutcome Repaired() {
  return {Status::kRepaired,
          {{"DUP_A.BTN", 20, 20, 60, 60, 9, 11}, {"BAD.BTN", 80, 20, 120, 60, 40, 13}},
          0,
          {}};
}

// The smallest report with content: one file holding one page. The print test relies on that for
// its count of two sheets, the file's on the first and the page's on the second.
review::RepairReport OnePageReport() {
  review::RepairReport report;
  // A fixed text instead of the clock keeps the report the same on each run.
  report.made = "2026-01-02 03:04";
  review::ReportFile file;
  file.path = "/layouts/front.kpx";
  file.counts = {3, 1, 1, 0};
  file.pages.push_back({"KP01Front^Desk1", Page(), Repaired().changes});
  report.files.push_back(file);
  return report;
}

}  // namespace

// Each private slot is run by QTest as a test of its own, and a slot ending in _data supplies the
// rows for the slot it is named after. Most tests of the modal flow arm a handler, call
// frmLayout::ShowPage, which blocks, and check afterwards what the handler copied into locals; the
// others fill a frmLayout or a details window directly.
class LayoutViewTest : public QObject {
  Q_OBJECT

 private slots:
  void FindingsStateBeforeRepair() {
    int calls = 0;
    Seen seen;
    QImage picture;
    QColor valid, duplicate, invalid;
    QSize size;
    // The handler has to be armed before ShowPage, which does not return until the view ends. For
    // the same reason it must finish by ending the view, here with Skip, and can safely write to
    // this function's locals by reference.
    gui_test::OnNextModal([&](QWidget* view) {
      seen = Look(view);
      // Taken as a QImage value, the picture can still be examined after the view has closed.
      picture = view->findChild<review::PagePicture*>("Picture1")->image();
      valid = view->findChild<QWidget*>("picValid")->palette().color(QPalette::Window);
      duplicate = view->findChild<QWidget*>("picDuplicate")->palette().color(QPalette::Window);
      invalid = view->findChild<QWidget*>("picInvalid")->palette().color(QPalette::Window);
      size = view->size();
      Click(view, "cmdSkipRepair");
    });
    const LayoutViewEnd end = frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, Repaired()));

    QCOMPARE(end, LayoutViewEnd::kSkipped);
    QCOMPARE(calls, 0);
    QCOMPARE(seen.caption, kCaption);
    QCOMPARE(seen.label, kQuestion);
    QVERIFY(seen.repair && seen.skip && !seen.ok && !seen.details);
    QCOMPARE(valid, QColor(255, 255, 255));
    QCOMPARE(duplicate, QColor(255, 255, 0));
    QCOMPARE(invalid, QColor(128, 0, 0));
    // At 15 twips to the pixel, 4785 / 15 = 319 and 6810 / 15 = 454.
    QCOMPARE(size, QSize(319, 454));  // 4785 x 6810 twips
    // Drawing area 210 x 230 pixels less its 2-pixel border.
    QCOMPARE(picture.size(), QSize(206, 226));
    // Page coordinates run from 0 to 159 across and 0 to 239 down, and are spread over pixels 0 to
    // 205 and 0 to 225. Point (40,40) becomes pixel (51,37), well inside DUP_A.BTN, whose left and
    // right edges land near 25 and 77.
    const auto at = [&](double x, double y) {
      return picture.pixelColor(int(x * 205 / 159), int(y * 225 / 239));
    };
    QCOMPARE(at(40, 40), QColor(255, 255, 0));
    QCOMPARE(at(100, 40), QColor(128, 0, 0));
    QCOMPARE(at(40, 120), QColor(255, 255, 255));
    QCOMPARE(at(80, 200), QColor(0, 0, 0));
  }

  void RepairThenOk() {
    int calls = 0;
    Seen after;
    // Both clicks happen in one showing: the repair leaves the view open with its second set of
    // buttons, and OK then ends it. Look has to come between them, while that state is visible.
    gui_test::OnNextModal([&](QWidget* view) {
      Click(view, "cmdRepair");
      after = Look(view);
      Click(view, "cmdOK");
    });
    const LayoutViewEnd end = frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, Repaired()));

    QCOMPARE(end, LayoutViewEnd::kRepaired);
    QCOMPARE(calls, 1);
    QCOMPARE(after.label, kSuccess);
    QVERIFY(!after.repair && !after.skip && after.ok && after.details);
    QVERIFY(after.text_fits);
    QCOMPARE(after.caption, kCaption);
  }

  void ViewEnds_data() {
    // The two enums travel as int, a type QTest can store without a metatype registration;
    // ViewEnds casts them back.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("repair_first");
    QTest::addColumn<bool>("with_changes");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("details");
    QTest::addColumn<int>("end");
    QTest::newRow("close box before repair") << int(Status::kRepaired) << false << true << kQuestion
                                             << false << int(LayoutViewEnd::kSkipped);
    QTest::newRow("close box after repair") << int(Status::kRepaired) << true << true << kSuccess
                                            << true << int(LayoutViewEnd::kRepaired);
    // Details depends on there being changes and not on the status: a successful repair without
    // changes hides the button, while a failed one that had already rekeyed some buttons shows it.
    QTest::newRow("nothing left to change") << int(Status::kRepaired) << true << false << kSuccess
                                            << false << int(LayoutViewEnd::kRepaired);
    QTest::newRow("out of free slots, partly written")
        << int(Status::kUnrepairable) << true << true << kFailure << true
        << int(LayoutViewEnd::kUnrepairable);
    QTest::newRow("out of free slots, nothing written")
        << int(Status::kUnrepairable) << true << false << kFailure << false
        << int(LayoutViewEnd::kUnrepairable);
  }

  // Closing from the title bar ends the showing as Skip or OK would.
  void ViewEnds() {
    // QFETCH looks a column up by the variable's name and needs the same type, so these lines and
    // the addColumn calls must be changed together.
    QFETCH(int, status);
    QFETCH(bool, repair_first);
    QFETCH(bool, with_changes);
    QFETCH(QString, label);
    QFETCH(bool, details);
    QFETCH(int, end);
    RepairOutcome outcome = Repaired();
    outcome.status = static_cast<Status>(status);
    if (!with_changes) outcome.changes.clear();
    int calls = 0;
    Seen seen;
    gui_test::OnNextModal([&](QWidget* view) {
      if (repair_first) Click(view, "cmdRepair");
      seen = Look(view);
      view->close();
    });
    QCOMPARE(int(frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, outcome))), end);
    QCOMPARE(calls, repair_first ? 1 : 0);
    QCOMPARE(seen.label, label);
    QCOMPARE(seen.details, details);
    // OK is expected exactly when Repair was clicked, whether the repair worked or not, since a
    // failed page too has to be acknowledged.
    QCOMPARE(seen.ok, repair_first);
  }

  void EngineErrorAbandonsTheRun() {
    int calls = 0;
    QString box_title, box_text;
    bool view_open_under_box = false;
    // The error number and text are expected in the message box as they are given here, so the
    // user sees what the engine reported.
    RepairOutcome failure{Status::kError, {}, 3027, "Cannot update. Database is read-only."};
    gui_test::OnNextModal([&](QWidget* view) {
      // The box opens from within the click on Repair, so its handler is armed first, nested in
      // the view's own. The view is already on screen and is passed along as the second argument.
      gui_test::OnNextModal(
          [&](QWidget* box) {
            box_title = box->windowTitle();
            box_text = qobject_cast<QMessageBox*>(box)->text();
            view_open_under_box = view->isVisible();
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
          },
          view);
      // Nothing closes the view after this click. Once the box is confirmed the view must end by
      // itself with kAbandon, or ShowPage would not return.
      Click(view, "cmdRepair");
    });
    QCOMPARE(frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, failure)),
             LayoutViewEnd::kAbandon);
    QCOMPARE(calls, 1);
    QCOMPARE(box_title, QString::fromUtf8(settings::ProgramTitle.data()));
    QVERIFY2(box_text.contains("3027"), qPrintable(box_text));
    QVERIFY2(box_text.contains("Cannot update. Database is read-only."), qPrintable(box_text));
    QVERIFY(view_open_under_box);
  }

  void EscapeAsksWhetherToStop_data() {
    QTest::addColumn<bool>("repair_first");
    QTest::addColumn<bool>("yes");
    QTest::newRow("before a repair, No") << false << false;
    QTest::newRow("before a repair, Yes") << false << true;
    QTest::newRow("after a repair, No") << true << false;
    QTest::newRow("after a repair, Yes") << true << true;
  }

  // Esc does not skip the page: it asks whether to stop the inspection.
  // No leaves the view as it was; Yes ends the showing as stopped.
  void EscapeAsksWhetherToStop() {
    QFETCH(bool, repair_first);
    QFETCH(bool, yes);
    int calls = 0;
    QString question;
    bool open_after_no = false;
    Seen after;
    gui_test::OnNextModal([&](QWidget* view) {
      if (repair_first) Click(view, "cmdRepair");
      // The question runs inside the key press below: keyClick comes back only when Yes or No has
      // been clicked, so this handler must be in place before it.
      gui_test::OnNextModal(
          [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // The object name is checked together with the text, which tells this box from another
            // one asking something similar.
            question = box->objectName() + ": " + box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
          },
          view);
      QTest::keyClick(view, Qt::Key_Escape);
      // After Yes the view is already ending, so there is nothing left to click. After No it is
      // still open and has to be ended by whichever button its state offers: OK after a repair,
      // Skip before one.
      if (yes) return;
      open_after_no = view->isVisible();
      after = Look(view);
      Click(view, repair_first ? "cmdOK" : "cmdSkipRepair");
    });
    const LayoutViewEnd end = frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, Repaired()));
    QCOMPARE(question, QString("msgStop: Stop the inspection?"));
    QCOMPARE(calls, repair_first ? 1 : 0);
    if (yes) {
      QCOMPARE(end, LayoutViewEnd::kStopped);
    } else {
      QVERIFY(open_after_no);
      QCOMPARE(after.label, repair_first ? kSuccess : kQuestion);
      QCOMPARE(end, repair_first ? LayoutViewEnd::kRepaired : LayoutViewEnd::kSkipped);
    }
  }

  // The file and where the page stands among the faulty ones, beside the
  // caption, which stays as it is.
  void ContextNamesTheFileAndThePage() {
    frmLayout view;
    view.Fill(kCaption, Page(), {}, {}, {"/layouts/front.kpx", 2, 7, {}, {}});
    auto* label = view.findChild<QLabel*>("lblContext");
    QCOMPARE(view.windowTitle(), kCaption);
    // "2 of 7" is kept on one line where the line breaks.
    QCOMPARE(label->text(), QString("front.kpx\nFaulty page 2\u00A0of\u00A07"));
    QCOMPARE(label->toolTip(), QDir::toNativeSeparators("/layouts/front.kpx"));
    // The view is never shown in this test, so isVisible() would be false in any case; isHidden()
    // tells whether the label itself was hidden.
    QVERIFY(!label->isHidden());
    // A Fill without a context must hide the label again, or the earlier file name would stay
    // beside another page.
    view.Fill(kCaption, Page(), {});
    QVERIFY(label->isHidden());
  }

  // The failure text stays as it is; why the page cannot be repaired
  // stands beneath it.
  void UnrepairablePageSaysWhy() {
    int calls = 0;
    RepairOutcome outcome{Status::kUnrepairable, {}, 0, {}};
    // With 17 faulty buttons and 15 free slots, two would be left without a key. The reason is
    // worded from these two numbers; the page drawn has only two faulty buttons, so they cannot
    // have been counted from it.
    outcome.faulty_buttons = 17;
    outcome.free_slots = 15;
    Seen seen;
    QString reason;
    bool reason_shown = false, reason_fits = false;
    gui_test::OnNextModal([&](QWidget* view) {
      auto* label = view->findChild<QLabel*>("lblReason");
      reason_shown = label->isVisible();
      Click(view, "cmdRepair");
      seen = Look(view);
      reason = label->text();
      // The flag first held the state before the repair. It ends true only if the label was hidden
      // then and is visible now.
      reason_shown = !reason_shown && label->isVisible();
      reason_fits = QFontMetrics(label->font())
                        .boundingRect(label->contentsRect(), Qt::TextWordWrap | Qt::AlignHCenter,
                                      reason)
                        .height() <= label->contentsRect().height();
      Click(view, "cmdOK");
    });
    frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, outcome));
    QCOMPARE(seen.label, kFailure);
    QVERIFY(reason_shown);
    QVERIFY(reason_fits);
    QVERIFY2(reason.contains("17 faulty buttons") && reason.contains("15 free key slots"),
             qPrintable(reason));
  }

  // After the repair a copy that got its own key back is no longer marked
  // as one to re-learn; the others keep their colour.
  void KeptKeyIsDrawnValidAfterTheRepair() {
    int calls = 0;
    RepairOutcome outcome = Repaired();
    // A change whose new key equals its old one marks a button that needs no re-learning.
    // DUP_A.BTN therefore turns from yellow to white, while BAD.BTN, going from 40 to 13, stays
    // dark red.
    outcome.changes[0].new_key = 9;  // DUP_A.BTN keeps 9
    QImage before, after;
    gui_test::OnNextModal([&](QWidget* view) {
      auto* picture = view->findChild<review::PagePicture*>("Picture1");
      before = picture->image();
      Click(view, "cmdRepair");
      after = picture->image();
      Click(view, "cmdOK");
    });
    frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, outcome));
    const auto at = [](const QImage& image, double x, double y) {
      return image.pixelColor(int(x * 205 / 159), int(y * 225 / 239));
    };
    QCOMPARE(at(before, 40, 40), QColor(255, 255, 0));
    QCOMPARE(at(after, 40, 40), QColor(255, 255, 255));
    QCOMPARE(at(after, 100, 40), QColor(128, 0, 0));
  }

  // Shift+F10 and the Menu key open the drawing's menu wherever the focus
  // is in the view.
  void KeyboardOpensTheDrawingsMenu() {
    for (const auto& [key, modifiers] :
         {std::pair(Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)),
          std::pair(Qt::Key_Menu, Qt::KeyboardModifiers())}) {
      frmLayout view;
      view.Fill(kCaption, Page(), {});
      view.show();
      QVERIFY(QTest::qWaitForWindowExposed(&view));
      QString opened;
      // The result is compared straight after the key click, so the menu must be handled while
      // that call is still running. The timer fires in the menu's own event loop, notes its name
      // and closes it; without the close the click would not return.
      QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
          opened = menu->objectName();
          menu->close();
        }
      });
      // Focus is put on a button, away from the drawing, so the key has to work through the view
      // as a whole.
      QWidget* focus = view.findChild<QPushButton*>("cmdRepair");
      focus->setFocus();
      QTest::keyClick(focus, key, modifiers);
      QCOMPARE(opened, QString("mnuPicture"));
    }
  }

  void DetailsListTheRekeyedButtons() {
    int calls = 0;
    QStringList rows;
    // A copy of a duplicate that got its own slot back keeps its key.
    RepairOutcome outcome = Repaired();
    // Inserted at the front, so the expected rows also show that the list keeps the order of the
    // changes. Its old and new key are both 9, which the last column gives as "kept".
    outcome.changes.insert(outcome.changes.begin(), {"DUP_B.BTN", 20, 70, 60, 90, 9, 9});
    gui_test::OnNextModal([&](QWidget* view) {
      Click(view, "cmdRepair");
      gui_test::OnNextModal(
          [&](QWidget* details) {
            auto* list = details->findChild<QTreeWidget*>("lstChanges");
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
              const QTreeWidgetItem* item = list->topLevelItem(i);
              rows << item->text(0) + " " + item->text(1) + "->" + item->text(2);
            }
            details->close();
          },
          view);
      Click(view, "cmdDetails");
      Click(view, "cmdOK");
    });
    frmLayout::ShowPage(kCaption, Page(), FakeRepair(&calls, outcome));
    QCOMPARE(rows, QStringList({"DUP_B.BTN 9->kept", "DUP_A.BTN 9->11", "BAD.BTN 40->13"}));
  }

  // Tab reaches the list and every button, in the order they stand; the
  // report's buttons have access keys; a nameless button reads "(no name)".
  void DetailsWindowByKeyboard() {
    RepairOutcome outcome = Repaired();
    outcome.changes.push_back({"", 0, 0, 5, 5, 3, 15});
    review::RepairDetails details(outcome.changes, nullptr, [] { return OnePageReport(); });
    details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&details));
    details.activateWindow();
    // QApplication::focusWidget() is null unless one of the program's windows is active, and the
    // loop below dereferences it.
    QVERIFY(QTest::qWaitForWindowActive(&details));
    auto* list = details.findChild<QTreeWidget*>("lstChanges");
    list->setFocus();
    QStringList order;
    QStringList expected = {"lstChanges", "cmdSaveReport"};
#ifdef KPX_HAVE_PRINT
    expected << "cmdPrintReport";
#endif
    expected << "cmdClose" << "lstChanges";
    // The focus is noted before each Tab, so the first entry is the list itself. Ending the
    // expected names with the list again checks that Tab wraps round from Close.
    for (int k = 0; k < expected.size(); ++k) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, expected);
    QCOMPARE(details.findChild<QPushButton*>("cmdSaveReport")->text(), QString("&Save Report..."));
#ifdef KPX_HAVE_PRINT
    QCOMPARE(details.findChild<QPushButton*>("cmdPrintReport")->text(), QString("&Print Report..."));
#endif
    // The nameless change was appended after the two of Repaired(), which puts it in row 2.
    QCOMPARE(list->topLevelItem(2)->text(0), QString("(no name)"));
  }

#ifdef KPX_HAVE_PRINT
  // Print Report goes through the print dialog; printed to a file, the
  // sheets are those of the report.
  void PrintReportPrintsTheReport() {
#ifdef _WIN32
    QSKIP("Drives Qt's own file and print dialogs and reads the PDF with poppler's tools: "
          "Windows shows native dialogs, and poppler's tools are Linux programs");
#endif
    QTemporaryDir dir;
    const QString pdf = dir.filePath("printed.pdf");
    review::RepairDetails details(Repaired().changes, nullptr, [] { return OnePageReport(); });
    details.show();
    bool to_file = false;
    gui_test::OnNextModal(
        [&](QWidget* dialog) {
          QVERIFY(qobject_cast<QPrintDialog*>(dialog));
          // The last printer of the list is the PDF file.
          auto* printers = dialog->findChild<QComboBox*>("printers");
          auto* file_name = dialog->findChild<QLineEdit*>("filename");
          // Both fields are looked up by the names they have in Qt's own dialog. If either is
          // missing the dialog is rejected, so the click on Print returns and the check after it
          // can report the reason.
          to_file = printers && file_name;
          if (to_file) {
            printers->setCurrentIndex(printers->count() - 1);
            file_name->setText(pdf);
          }
          // The dialog is held as a plain QWidget, so the slot is called by name through the
          // meta-object.
          QMetaObject::invokeMethod(dialog, to_file ? "accept" : "reject");
        },
        &details);
    QTest::mouseClick(details.findChild<QPushButton*>("cmdPrintReport"), Qt::LeftButton);
    QVERIFY2(to_file, "the print dialog offers no print to file");
    QCOMPARE(gui_test::PdfInfo(pdf, "Pages"), QString("2"));
    QVERIFY(gui_test::SheetText(pdf, 1).contains("File: /layouts/front.kpx"));
    const QString sheet = gui_test::SheetText(pdf, 2);
    QVERIFY2(sheet.contains(kCaption), qPrintable(sheet));
    // The gap between columns in the extracted text may vary, so one or more spaces are accepted
    // between the name, the old key 40 and the new key 13.
    QVERIFY2(sheet.contains(QRegularExpression("BAD.BTN\\s+40\\s+13")), qPrintable(sheet));
  }
#endif

  void SaveReportToAnUnwritablePlaceSaysWhy() {
#ifdef _WIN32
    QSKIP("Drives Qt's own file and print dialogs and reads the PDF with poppler's tools: "
          "Windows shows native dialogs, and poppler's tools are Linux programs");
#endif
    QTemporaryDir dir;
    review::RepairDetails details(Repaired().changes, nullptr, [] { return OnePageReport(); });
    // The temporary folder exists but the one inside it is never made, so the file cannot be
    // opened for writing. SaveReport must show the box, return false and leave nothing behind.
    const QString path = dir.filePath("no-such-folder/report.pdf");
    QString text;
    gui_test::OnNextModal([&](QWidget* box) {
      text = qobject_cast<QMessageBox*>(box)->text();
      qobject_cast<QMessageBox*>(box)->accept();
    });
    QVERIFY(!details.SaveReport(path));
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QVERIFY(!QFile::exists(path));
  }

  // Save Picture As... starts beside the layout file under a name that says
  // which page it is, as Save Report starts beside it; without a file, in
  // the current folder.
  void SavePictureStartsBesideTheLayoutFile() {
    QTemporaryDir dir;
    const QString layout = dir.filePath("front.kpx");
    frmLayout view;
    view.Fill(kCaption, Page(), {}, [&] {
      review::RepairReport report = OnePageReport();
      // The path comes to the view through the report function. It is pointed into the temporary
      // folder so that the dialog starts in a folder that exists; the layout file itself is not
      // created.
      report.files.front().path = layout.toStdString();
      return report;
    });
    auto* picture = view.findChild<review::PagePicture*>("Picture1");
    // The name is the layout file's base name, a hyphen and the caption without its colons, which
    // Windows does not allow in file names. Without a report function "page" takes the place of
    // the base name.
    const QString expected = QDir(dir.path()).filePath("front-Device Front Desk, Page 1.png");
    QCOMPARE(picture->save_path(), expected);
#ifndef _WIN32  // Windows shows its own dialog, which the test cannot read
    QString start;
    gui_test::OnNextModal([&](QWidget* dialog) {
      auto* files = qobject_cast<QFileDialog*>(dialog);
      if (files && !files->selectedFiles().isEmpty()) start = files->selectedFiles().front();
      dialog->close();
    });
    picture->SavePictureAs();
    QCOMPARE(start, expected);
#endif
    view.Fill(kCaption, Page(), {});
    QCOMPARE(picture->save_path(), QDir::current().filePath("page-Device Front Desk, Page 1.png"));
  }

#if defined(_WIN32) && defined(KPX_HAVE_PRINT)
  // Windows' print dialog closes at once without a printer: both ways to
  // print say so instead of doing nothing.
  void PrintingWithoutAPrinterSaysSo() {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) QSKIP("a printer is installed");
    QStringList texts;
    const auto note = [&](QWidget* box) {
      auto* message = qobject_cast<QMessageBox*>(box);
      texts << (message ? message->text() : QString("not a message box"));
      box->close();
    };
    review::RepairDetails details(Repaired().changes, nullptr, [] { return OnePageReport(); });
    details.show();
    // A handler serves one box, so it is armed again before the second way of printing. The count
    // of two texts then shows that both ways spoke up.
    gui_test::OnNextModal(note, &details);
    QTest::mouseClick(details.findChild<QPushButton*>("cmdPrintReport"), Qt::LeftButton);
    frmLayout view;
    view.Fill(kCaption, Page(), {});
    gui_test::OnNextModal(note);
    view.findChild<review::PagePicture*>("Picture1")->PrintPicture();
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts[0].startsWith("No printer is installed") && texts[0].contains("Save Report..."),
             qPrintable(texts[0]));
    QVERIFY2(texts[1].startsWith("No printer is installed") &&
                 texts[1].contains("Save Picture As..."),
             qPrintable(texts[1]));
    // A sentence ends once, after the ellipsis of a menu item's name.
    for (const QString& text : texts) QVERIFY2(!text.contains("...."), qPrintable(text));
  }
#endif

  void ToolTipNamesButtonAndKey() {
    frmLayout view;
    view.Fill(kCaption, Page(), {});
    auto* picture = view.findChild<review::PagePicture*>("Picture1");
    // A widget position, so the 2-pixel border is added to the scaled page point: 100 * 205 / 159
    // gives 128 and 40 * 225 / 239 gives 37, making (130,39) inside BAD.BTN. The point at page x
    // 150 lies to the right of the buttons and has no tip.
    const QPoint inside_bad(2 + 100 * 205 / 159, 2 + 40 * 225 / 239);
    QCOMPARE(picture->ToolTipAt(inside_bad), QString("BAD.BTN\nKey: 40"));
    QCOMPARE(picture->ToolTipAt(QPoint(2 + 150 * 205 / 159, 2 + 5)), QString());
    review::PageDrawing keyless = Page();
    keyless.buttons[1].key.reset();
    view.Fill(kCaption, keyless, {});
    QCOMPARE(picture->ToolTipAt(inside_bad), QString("BAD.BTN\nKey: (none)"));
    keyless.buttons[1].name.clear();
    view.Fill(kCaption, keyless, {});
    QCOMPARE(picture->ToolTipAt(inside_bad), QString("(no name)\nKey: (none)"));
  }

  void SavePictureWritesPng() {
    QTemporaryDir dir;
    frmLayout view;
    view.Fill(kCaption, Page(), {});
    auto* picture = view.findChild<review::PagePicture*>("Picture1");
    const QString path = dir.filePath("page.png");
    QVERIFY(picture->SavePicture(path));
    QImage saved(path, "PNG");
    // QImage treats pictures of different formats as unequal, and a PNG may load in another one
    // than the drawing's, so the format is matched before comparing.
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), picture->image());
  }

  void ContextMenuOffersCopySaveAndPrint() {
    frmLayout view;
    view.Fill(kCaption, Page(), {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* picture = view.findChild<review::PagePicture*>("Picture1");
    QStringList texts;
    // Set before the event is sent, because sendEvent does not return while the menu is open. The
    // texts are read and the menu closed from inside that call.
    QTimer::singleShot(50, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) texts << action->text();
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            picture->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(picture, &event);
    QCOMPARE(texts, QStringList({"&Copy Picture", "&Save Picture As...", "&Print..."}));
  }

  void CopyPicturePutsTheImageOnTheClipboard() {
    frmLayout view;
    view.Fill(kCaption, Page(), {});
    auto* picture = view.findChild<review::PagePicture*>("Picture1");
    // Cleared first, so that a picture left by something else cannot make the test pass.
    QGuiApplication::clipboard()->clear();
    picture->CopyPicture();
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
             picture->image());
  }

  // Each Fill starts from a clean view, whatever the last page left.
  void RefillResetsTheView() {
    frmLayout view;
    review::PageDrawing first = Page();
    view.Fill("Device: A, Page: 1", first, {});
    review::PageDrawing second;
    // This button lies well away from (40,40), where the first page had its yellow one. That pixel
    // must therefore show the bare background, unless the old drawing was left underneath.
    second.buttons.push_back({100, 150, 140, 200, review::ButtonFill::kValid, "X", 7});
    view.Fill("Device: B, Page: 2", second, {});
    const QImage& image = view.findChild<review::PagePicture*>("Picture1")->image();
    QCOMPARE(view.windowTitle(), QString("Device: B, Page: 2"));
    QCOMPARE(image.pixelColor(40 * 205 / 159, 40 * 225 / 239),
             view.palette().color(QPalette::Base));  // first page's yellow is gone
  }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LayoutViewTest)
#include "layout_view_test.moc"
