// The whole road of an inspection in the desktop program: the main window's
// Inspect runs the inspection, each faulty page comes up in the modal layout
// view, and the closing message box ends the run.
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "app/desktop_inspection.h"
#include "inspection/layout_files.h"
#include "layoutfile/database.h"
#include "layoutfile/index_check.h"
#include "layoutfile/os/lock_file.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/queries/layout_queries.h"
#include "modal_helper.h"
#include "poppler.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"

namespace {

using gui_test::OnModalAfter;

// A layout file of these buttons and no lines in `dir`; its path.
std::string WriteLayoutFile(const QTemporaryDir& dir, const char* name,
                            const std::vector<mklayout::Button>& buttons) {
  // The file sits in the caller's temporary folder, which QTemporaryDir deletes when it goes out
  // of scope. The caller must therefore keep dir alive until its last read of the path.
  const std::string path = dir.filePath(name).toStdString();
  mklayout::WriteFile(mklayout::LayoutSpec(buttons, {}), path);
  return path;
}

// A label's text with its non-breaking blanks as plain ones.
QString Plain(QString text) { return text.replace(QChar::Nbsp, ' '); }

// Presses a button as a user would, so one that is missing or not visible at that moment is a
// failure. QVERIFY2 returns from Click alone: the failure is recorded, but the calling handler
// runs on. Where the click brings up another window, the handler for that window has to be set
// beforehand.
void Click(QWidget* window, const char* name) {
  auto* button = window->findChild<QPushButton*>(name);
  QVERIFY2(button && button->isVisible(), name);
  QTest::mouseClick(button, Qt::LeftButton);
}

// Keys of the buttons of one page, by button name.
std::map<std::string, int64_t> KeysOf(const std::string& path, const std::string& page) {
  // Opens the file anew, so the keys come from what was written to disk. The tests call this after
  // InspectWithWindows has returned.
  auto db = layoutfile::Database::Open(path, layoutfile::OpenOptions{"2913"});
  layoutfile::LayoutQueries q(*db);
  std::map<std::string, int64_t> out;
  // An empty key list with kNotIn leaves nothing out, so the query gives the page's buttons
  // whatever their keys are. The order does not matter because the map sorts by name.
  for (auto rs = q.ButtonsByKeys(page, {}, layoutfile::KeyMatch::kNotIn,
                                 layoutfile::KeyOrder::kNone);
       !rs.Eof(); rs.MoveNext()) {
    // Two buttons of the same name on one page would share an entry and the later row would win,
    // so a page read this way needs distinct names.
    out[rs.Field("buttonname").s] = *rs.Field("keydata").AsInteger();
  }
  return out;
}

}  // namespace

// InspectWithWindows returns only when the run is over, so each test sets its window handlers
// first and compares afterwards what they stored in its locals. Handlers nest in the order the
// windows appear: OnNextModal with the current window is for one that opens on top of it,
// OnModalAfter for the one that comes once it is done. A QVERIFY inside a handler returns from
// that handler alone, not from the test.
class InspectionFlowTest : public QObject {
  Q_OBJECT

 private slots:
  // The note that the open undid a killed write comes before any page: it
  // carries no page counts (all zero then, they would read like a run that
  // found nothing). The closing message still has them.
  void RollbackNoteCarriesNoCounts() {
    QTemporaryDir dir;
    const std::string path =
        WriteLayoutFile(dir, "killed.kpx", {{"KP01Front^Desk1", "A.BTN", 7, 0, 0, 10, 10}});
    // Has to come after the file is written and before the inspection opens it, since it is that
    // open which undoes the write and gives rise to the note.
    inspection::testing::LeaveInterruptedCommit(path);
    QWidget owner;
    QString note, note_details, final_text, final_summary;
    gui_test::OnNextModal([&](QWidget* first) {
      auto* box = qobject_cast<QMessageBox*>(first);
      QVERIFY(box);
      note = box->text();
      note_details = box->informativeText();
      // Set before the accept below, because accepting the note lets the run go on to its closing
      // message. No layout view comes between the two: the page's single button has the valid key
      // 7.
      OnModalAfter(first, [&](QWidget* last) {
        final_text = static_cast<QMessageBox*>(last)->text();
        final_summary = static_cast<QMessageBox*>(last)->informativeText();
        static_cast<QMessageBox*>(last)->accept();
      });
      box->accept();
    });
    InspectWithWindows(QString::fromStdString(path), &owner);
    QVERIFY2(note.contains("opening the file undid it"), qPrintable(note));
    QCOMPARE(note_details, QString());
    QVERIFY2(final_text.startsWith("No errors found in file: "), qPrintable(final_text));
    QVERIFY2(final_summary.startsWith("Pages inspected: 1\n"), qPrintable(final_summary));
  }

  void RepairOnePageSkipTheNext() {
    QTemporaryDir dir;
    // Desk1 has the invalid key 40, Desk2 has two buttons on key 9, and Desk3 has no fault. Three
    // pages are inspected but two views open, which is why the context label counts "of 2" and the
    // summary says 3.
    const std::string path = WriteLayoutFile(dir, "flow.kpx",
                                             {
                                                 {"KP01Front^Desk1", "A.BTN", 7, 0, 0, 10, 10},
                                                 {"KP01Front^Desk1", "B.BTN", 40, 20, 0, 30, 10},
                                                 {"KP01Front^Desk2", "C.BTN", 9, 0, 0, 10, 10},
                                                 {"KP01Front^Desk2", "D.BTN", 9, 20, 0, 30, 10},
                                                 {"KP01Front^Desk3", "E.BTN", 11, 0, 0, 10, 10},
                                             });
    QWidget owner;
    QStringList captions, contexts;
    QString final_text, final_summary;
    gui_test::OnNextModal([&](QWidget* first) {
      captions << first->windowTitle();
      contexts << Plain(first->findChild<QLabel*>("lblContext")->text());
      // Repair leaves the view open with the outcome in Label2. The run moves on at cmdOK, so the
      // handler for the second page is set between the two clicks.
      Click(first, "cmdRepair");
      QVERIFY(first->findChild<QLabel*>("Label2")->text().startsWith("Page Repaired Successfully!"));
      OnModalAfter(first, [&](QWidget* second) {
        captions << second->windowTitle();
        contexts << Plain(second->findChild<QLabel*>("lblContext")->text());
        OnModalAfter(second, [&](QWidget* box) {
          final_text = static_cast<QMessageBox*>(box)->text();
          final_summary = static_cast<QMessageBox*>(box)->informativeText();
          static_cast<QMessageBox*>(box)->accept();
        });
        // Skipping needs no cmdOK after it: this click ends the view and the run goes on, here to
        // the closing message, whose handler is therefore already set.
        Click(second, "cmdSkipRepair");
      });
      Click(first, "cmdOK");
    });
    InspectWithWindows(QString::fromStdString(path), &owner);

    QCOMPARE(captions, (QStringList{"Device: Front Desk, Page: 1", "Device: Front Desk, Page: 2"}));
    QCOMPARE(contexts,
             (QStringList{"flow.kpx\nFaulty page 1 of 2", "flow.kpx\nFaulty page 2 of 2"}));
    QCOMPARE(final_text, QString("Inspection complete."));
    // The clean third page counts as inspected and under no other heading, so 1 repaired, 1
    // skipped and 0 unrepairable add up to 2 and not to 3.
    QCOMPARE(final_summary, QString("Pages inspected: 3\nPages repaired: 1\nPages skipped: 1\n"
                                    "Pages unrepairable: 0"));
    // Page 1 was repaired: B moves to the lowest free odd slot (7 is taken).
    QCOMPARE(KeysOf(path, "KP01Front^Desk1"), (std::map<std::string, int64_t>{{"A.BTN", 7}, {"B.BTN", 9}}));
    // Page 2 was skipped: unchanged.
    QCOMPARE(KeysOf(path, "KP01Front^Desk2"), (std::map<std::string, int64_t>{{"C.BTN", 9}, {"D.BTN", 9}}));
  }

  // Save Report in the Details window of the last page covers every page
  // repaired so far and counts the skipped one; the file name comes from
  // the save dialog.
  void SaveReportCoversEveryPageRepairedSoFar() {
#ifdef _WIN32
    // QSKIP returns from the test, so nothing below it runs on Windows, though it still has to
    // compile there.
    QSKIP("Drives Qt's own file and print dialogs and reads the PDF with poppler's tools: "
          "Windows shows native dialogs, and poppler's tools are Linux programs");
#endif
    QTemporaryDir dir;
    // All three pages are faulty, so three views come up in turn. On Desk3, V holds 7 and one of C
    // and D keeps 9, which leaves 11 as the lowest free odd slot for the other.
    const std::string path = WriteLayoutFile(dir, "flow.kpx",
                                             {
                                                 {"KP01Front^Desk1", "A.BTN", 7, 0, 0, 10, 10},
                                                 {"KP01Front^Desk1", "B.BTN", 40, 20, 0, 30, 10},
                                                 {"KP01Front^Desk2", "E.BTN", 40, 0, 0, 10, 10},
                                                 {"KP01Front^Desk3", "V.BTN", 7, 0, 20, 10, 30},
                                                 {"KP01Front^Desk3", "C.BTN", 9, 0, 0, 10, 10},
                                                 {"KP01Front^Desk3", "D.BTN", 9, 20, 0, 30, 10},
                                             });
    const QString pdf = dir.filePath("chosen name.pdf");
    QWidget owner;
    QString dialog_title;
    gui_test::OnNextModal([&](QWidget* first) {
      Click(first, "cmdRepair");
      OnModalAfter(first, [&](QWidget* second) {
        OnModalAfter(second, [&](QWidget* third) {
          Click(third, "cmdRepair");
          // Details opens over the third view and the save dialog over Details, so the handlers
          // are nested the same way, and each is set before the click that opens its window.
          gui_test::OnNextModal(
              [&](QWidget* details) {
                gui_test::OnNextModal(
                    [&](QWidget* dialog) {
                      auto* files = qobject_cast<QFileDialog*>(dialog);
                      QVERIFY(files);
                      dialog_title = files->windowTitle();
                      files->selectFile(pdf);
                      // QFileDialog declares accept as protected while QDialog has it public. The
                      // call through the base class is virtual and still runs the file dialog's
                      // own version.
                      static_cast<QDialog*>(files)->accept();  // as its Save button does
                    },
                    details);
                Click(details, "cmdSaveReport");
                // Closing Details gives control back to the third view, where the handler for the
                // closing message is then set and cmdOK is clicked.
                details->close();
              },
              third);
          Click(third, "cmdDetails");
          OnModalAfter(third, [&](QWidget* box) { static_cast<QMessageBox*>(box)->accept(); });
          Click(third, "cmdOK");
        });
        Click(second, "cmdSkipRepair");
      });
      Click(first, "cmdOK");
    });
    InspectWithWindows(QString::fromStdString(path), &owner);

    QCOMPARE(dialog_title, QString("Save Report"));
    QVERIFY(QFile::exists(pdf));
    // One summary sheet and one sheet for each of the two repaired pages. The skipped Desk2 gets
    // no sheet of its own and is named on the first.
    QCOMPARE(gui_test::PdfInfo(pdf, "Pages"), QString("3"));
    const QString first = gui_test::SheetText(pdf, 1);
    for (const char* figure :
         {"Pages inspected: 3", "Pages repaired: 2", "Pages skipped: 1", "Pages unrepairable: 0"}) {
      QVERIFY2(first.contains(figure), qPrintable(first));
    }
    // The skipped page is named with its faulty key: it still needs seeing to.
    for (const char* left : {"Pages left with faulty keys:", "Device: Front Desk, Page: 2 (skipped)",
                             "Left as it was.", "Invalid keys: 40; duplicate keys: none"}) {
      QVERIFY2(first.contains(left), qPrintable(left + QString("\n") + first));
    }
    const QString desk1 = gui_test::SheetText(pdf, 2);
    QVERIFY2(desk1.contains("Device: Front Desk, Page: 1"), qPrintable(desk1));
    // The row gives the name, the old key and the new key. The pattern allows any run of blanks
    // between them, as the spacing in text taken from a PDF depends on the layout.
    QVERIFY(desk1.contains(QRegularExpression("B.BTN\\s+40\\s+9")));
    const QString desk3 = gui_test::SheetText(pdf, 3);
    QVERIFY2(desk3.contains("Device: Front Desk, Page: 3"), qPrintable(desk3));
    // One copy of 9 keeps its slot, the other moves past the valid 7.
    QVERIFY(desk3.contains(QRegularExpression("[CD].BTN\\s+9\\s+kept")));
    // The class [CD] leaves open which of the two copies keeps the key. The test asks that one be
    // kept and the other moved, not which.
    QVERIFY(desk3.contains(QRegularExpression("[CD].BTN\\s+9\\s+11")));
  }

  // Esc, then Yes, on the second of three faulty pages: the run ends with
  // its closing message; the third page is never shown.
  void StopOnAPageEndsTheRun() {
    QTemporaryDir dir;
    // Each page has a lone button on the invalid key 40, so without the stop three views would
    // appear and the count of views would be 3.
    const std::string path = WriteLayoutFile(dir, "stop.kpx",
                                             {
                                                 {"KP01Front^Desk1", "A.BTN", 40, 0, 0, 10, 10},
                                                 {"KP01Front^Desk2", "B.BTN", 40, 0, 0, 10, 10},
                                                 {"KP01Front^Desk3", "C.BTN", 40, 0, 0, 10, 10},
                                             });
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    int views = 0;
    QString final_text, final_summary;
    gui_test::OnNextModal([&](QWidget* first) {
      ++views;
      OnModalAfter(first, [&](QWidget* second) {
        ++views;
        gui_test::OnNextModal(
            [&](QWidget* question) {
              // The closing message is awaited after the second view, not after the question: Yes
              // ends both the question and the view beneath it. The handler must be in place
              // before that click.
              OnModalAfter(second, [&](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                QVERIFY(message);
                final_text = message->text();
                final_summary = message->informativeText();
                message->accept();
              });
              qobject_cast<QMessageBox*>(question)->button(QMessageBox::Yes)->click();
            },
            second);
        QTest::keyClick(second, Qt::Key_Escape);
      });
      Click(first, "cmdSkipRepair");
    });
    InspectWithWindows(QString::fromStdString(path), &owner);
    QCOMPARE(views, 2);
    // Said once, and not beneath a claim that the inspection is complete.
    QCOMPARE(final_text, QString("Inspection stopped by the user before the last page."));
    // The first page was skipped by its button, and the page on which the user stopped counts as
    // inspected and skipped too. The third page was not reached and appears in no count.
    QCOMPARE(final_summary, QString("Pages inspected: 2\nPages repaired: 0\nPages skipped: 2\n"
                                    "Pages unrepairable: 0"));
  }

  // Page 2's repair would give N.BTN the key that page 1's repair gave it,
  // which a unique (buttonname, keydata) index refuses. Page 1 was written
  // when it was repaired: the error says so, not that the file is unchanged.
  void RefusalAfterARepairedPageSaysThatPageIsWritten() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("unique.kpx").toStdString();
    // The spec is built here and not through WriteLayoutFile because the index has to be added
    // before the file is written.
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(
        {
            {"KP01Front^Desk1", "N.BTN", 40, 0, 0, 10, 10},
            {"KP01Front^Desk2", "N.BTN", 41, 0, 0, 10, 10},
        },
        {});
    for (auto& table : spec.tables) {
      if (table.name == "BUTTONTB") {
        // The file starts out valid for this index, as (N.BTN, 40) and (N.BTN, 41) differ. The
        // first repair makes the pair (N.BTN, 7). On the second page 7 is again the lowest free
        // slot, so its repair would enter the same pair twice.
        table.indexes.push_back({"name_key", {"buttonname", "keydata"}, {}, true, false});
      }
    }
    mklayout::WriteFile(spec, path);
    QWidget owner;
    QString error;
    gui_test::OnNextModal([&](QWidget* first) {
      Click(first, "cmdRepair");
      OnModalAfter(first, [&](QWidget* second) {
        // No handler follows this one: the error box is the last window of the run, and no closing
        // message is expected after it.
        gui_test::OnNextModal(
            [&](QWidget* box) {
              error = static_cast<QMessageBox*>(box)->text();
              static_cast<QMessageBox*>(box)->accept();
            },
            second);
        Click(second, "cmdRepair");
      });
      Click(first, "cmdOK");
    });
    InspectWithWindows(QString::fromStdString(path), &owner);
    QVERIFY2(error.contains("3022"), qPrintable(error));
    QVERIFY2(error.contains("1 page repaired before this error is written (1 button re-keyed); "
                            "nothing else in the file was changed."),
             qPrintable(error));
    QVERIFY2(!error.contains("The file was not changed"), qPrintable(error));
    // The refusal does not take back the earlier page: its new key 7 is in the file, while the
    // refused page still has 41.
    QCOMPARE(KeysOf(path, "KP01Front^Desk1"), (std::map<std::string, int64_t>{{"N.BTN", 7}}));
    QCOMPARE(KeysOf(path, "KP01Front^Desk2"), (std::map<std::string, int64_t>{{"N.BTN", 41}}));
  }

#ifndef _WIN32
  // A file that someone named has open is inspected only: the start says
  // so, Repair is refused on each page with the reason, and the run goes on
  // to its closing message. Nothing is written.
  void FileInUseIsInspectedOnly() {
    QTemporaryDir dir;
    const std::string path = WriteLayoutFile(dir, "held.kpx",
                                             {
                                                 {"KP01Front^Desk1", "A.BTN", 40, 0, 0, 10, 10},
                                                 {"KP01Front^Desk2", "B.BTN", 40, 0, 0, 10, 10},
                                             });
    // The other program: a lock file naming its user, with that user's
    // byte held.
    const QString ldb = dir.filePath("held.ldb");
    {
      // The block closes the file at its end, which writes the record out before the descriptor
      // below opens the same file.
      QFile lock(ldb);
      QVERIFY(lock.open(QIODevice::WriteOnly));
      // The zero fill ends both names: the machine's takes 9 bytes from the start, the user's 5
      // bytes from kNameSize. Each replaced length equals the length of its text, so the record
      // keeps its full size. A different name needs its length changed too.
      QByteArray record(int(layoutfile::lock_file::kRecordSize), '\0');
      record.replace(0, 9, "FRONTDESK");
      record.replace(int(layoutfile::lock_file::kNameSize), 5, "Admin");
      lock.write(record);
    }
    // A write lock needs a descriptor open for writing, hence O_RDWR. This descriptor must stay
    // open until the inspection has returned, since closing it would drop the lock.
    const int holder = ::open(QFile::encodeName(ldb).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(holder >= 0);
    // The braces set the remaining fields to zero. F_OFD_SETLK requires l_pid to be 0 and fails
    // otherwise.
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    // The held byte must belong to the record written above. That is the first record in the file,
    // so its user's byte is kUserLockBase + 1.
    held.l_start = static_cast<off_t>(layoutfile::lock_file::kUserLockBase + 1);
    held.l_len = 1;
    // An open file description lock conflicts with other opens even within one process. An
    // ordinary F_SETLK lock belongs to the process, so the inspection, which runs in this same
    // process, would not meet it.
    QCOMPARE(::fcntl(holder, F_OFD_SETLK, &held), 0);
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QWidget owner;
    QString start_text, context, reason, failure, final_text, final_summary;
    bool ok_shown = false;
    gui_test::OnNextModal([&](QWidget* start) {
      start_text = qobject_cast<QMessageBox*>(start)->text();
      OnModalAfter(start, [&](QWidget* first) {
        context = first->findChild<QLabel*>("lblContext")->text();
        Click(first, "cmdRepair");
        failure = first->findChild<QLabel*>("Label2")->text();
        reason = first->findChild<QLabel*>("lblReason")->text();
        // Visibility has to be noted while the view is up. After the run the view is closed, and
        // its buttons would no longer count as visible.
        ok_shown = first->findChild<QPushButton*>("cmdOK")->isVisible();
        OnModalAfter(first, [&](QWidget* second) {
          OnModalAfter(second, [&](QWidget* box) {
            final_text = qobject_cast<QMessageBox*>(box)->text();
            final_summary = qobject_cast<QMessageBox*>(box)->informativeText();
            qobject_cast<QMessageBox*>(box)->accept();
          });
          Click(second, "cmdSkipRepair");
        });
        Click(first, "cmdOK");
      });
      qobject_cast<QMessageBox*>(start)->accept();
    });
    InspectWithWindows(QString::fromStdString(path), &owner);
    ::close(holder);

    QVERIFY2(start_text.startsWith("Inspect only: '") &&
                 start_text.contains("held.kpx' is in use by Admin on FRONTDESK."),
             qPrintable(start_text));
    QVERIFY2(context.endsWith("\nInspect only"), qPrintable(context));
    QCOMPARE(failure, QString("Unable to repair page.  Click OK to continue."));
    QVERIFY2(reason.contains("in use by Admin on FRONTDESK") &&
                 reason.endsWith("The file was not changed."),
             qPrintable(reason));
    QVERIFY(ok_shown);
    QCOMPARE(final_text, QString("Inspection complete."));
    // The first page, where Repair was refused and cmdOK clicked, counts as skipped just like the
    // second, which was skipped by its button. Neither is counted as unrepairable.
    QVERIFY2(final_summary.contains("Pages inspected: 2\nPages repaired: 0\nPages skipped: 2") &&
                 final_summary.endsWith("Inspect only: no page could be repaired."),
             qPrintable(final_summary));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
  }
#endif

  // A page whose repair a damaged index refuses: the view offers to
  // rebuild the file's indexes (default No). Yes rebuilds them, says so and
  // repairs the page; No leaves the file as it was.
  void DamagedIndexOffersARebuildThenTheRepair_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }
  void DamagedIndexOffersARebuildThenTheRepair() {
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const std::string path = dir.filePath("damaged.kpx").toStdString();
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(
        {
            {"KP01Front^Desk1", "A.BTN", 7, 0, 0, 10, 10},
            {"KP01Front^Desk1", "B.BTN", 40, 20, 0, 30, 10},
        },
        {});
    // The assignment replaces the table's whole index list, so this index is the one that is
    // damaged, the one meant by "Rebuilt 1 index" and the one at checks.at(0).
    spec.tables[0].indexes = {{"keydata", {"keydata"}, {}, false, false}};
    mklayout::WriteFile(spec, path);
    {
      // One key byte of the index's only leaf.
      auto db = layoutfile::Database::Open(path, layoutfile::OpenOptions{"2913", false});
      const layoutfile::TableDef& t = db->Table("BUTTONTB");
      layoutfile::Pager& pager = db->pager();
      // The change is made on a copy of the page that was read, and Commit then writes that copy.
      auto leaf = std::make_shared<layoutfile::Page>(*pager.Read(t.real_indexes.at(0).root_page));
      // The two rows fit on one page, so the index root is itself the leaf. If it were another
      // kind of page, the offset below would not point at an entry.
      QCOMPARE(leaf->bytes[0], layoutfile::page_type::kIndexLeaf);
      // Flipping a bit changes the byte whatever its value was, so the entry is sure to disagree
      // with its row. The rest of the page stays as it was.
      leaf->bytes[pager.format().idx_entries_start + 1] ^= 0x01;
      pager.Commit({leaf.get()});
    }
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read after the damage was done, so the No case compares with the damaged file and not with
    // the sound one.
    const QByteArray before = file.readAll();
    file.close();

    QWidget owner;
    QString asked, told, label;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    gui_test::OnNextModal([&](QWidget* view) {
      gui_test::OnNextModal(
          [&](QWidget* box) {
            auto* ask = static_cast<QMessageBox*>(box);
            asked = ask->text();
            default_button = ask->standardButton(ask->defaultButton());
            if (yes) {
              // The view is captured by value because it is a parameter of an outer handler, which
              // may have returned by the time the inner ones run. The test's own locals outlive
              // the whole run and can be captured by reference.
              OnModalAfter(box, [&, view](QWidget* rebuilt) {
                told = static_cast<QMessageBox*>(rebuilt)->text();
                OnModalAfter(rebuilt, [&, view](QWidget* again) {
                  // Once the message about the rebuild is closed, the window on top is the same
                  // view as before, not a new one. By then it shows the outcome of the repair that
                  // was tried again.
                  QCOMPARE(again, view);
                  label = view->findChild<QLabel*>("Label2")->text();
                  OnModalAfter(view, [](QWidget* closing) {
                    static_cast<QMessageBox*>(closing)->accept();
                  });
                  Click(view, "cmdOK");
                });
                static_cast<QMessageBox*>(rebuilt)->accept();
              });
            }
            // Only Yes sets handlers for further windows, and they must be in place before this
            // click. After No the test expects no other window.
            ask->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
          },
          view);
      Click(view, "cmdRepair");
    });
    InspectWithWindows(QString::fromStdString(path), &owner);

    QVERIFY2(asked.contains("3049"), qPrintable(asked));
    QVERIFY2(asked.contains("does not match the table's rows"), qPrintable(asked));
    QVERIFY2(asked.contains("Rebuild the file's indexes"), qPrintable(asked));
    QCOMPARE(default_button, QMessageBox::No);
    auto db = layoutfile::Database::Open(path, layoutfile::OpenOptions{"2913"});
    // The state of the index is read from the reopened file, so the result does not rest on what
    // the windows said.
    const std::vector<layoutfile::IndexCheck> checks =
        layoutfile::CheckIndexes(*db, db->Table("BUTTONTB"));
    if (!yes) {
      QVERIFY(!checks.at(0).healthy());
      // The database is closed before the raw bytes are compared. The return below then keeps the
      // No case from the checks that hold after a rebuild.
      db.reset();
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), before);
      return;
    }
    QVERIFY2(told.contains("Rebuilt 1 index") && told.contains("'keydata' of table 'BUTTONTB'"),
             qPrintable(told));
    QVERIFY2(label.startsWith("Page Repaired Successfully!"), qPrintable(label));
    QVERIFY(checks.at(0).healthy());
    // Closes this open of the file before KeysOf opens it again.
    db.reset();
    QCOMPARE(KeysOf(path, "KP01Front^Desk1"),
             (std::map<std::string, int64_t>{{"A.BTN", 7}, {"B.BTN", 9}}));
  }

  // The file is plain text, so the open fails and the error box is the only window the handlers
  // expect. The call still has to return normally, with the owner usable afterwards.
  void EngineErrorIsShownAndTheProgramGoesOn() {
    QTemporaryDir dir;
    const QString path = dir.filePath("not-a-database.kpx");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a layout file\n");
    f.close();
    QWidget owner;
    // The owner has to be on screen here, since a window that is not shown cannot become the
    // active one, which the last checks ask for.
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    gui_test::OnNextModal([&](QWidget* box) {
      text = static_cast<QMessageBox*>(box)->text();
      icon = static_cast<QMessageBox*>(box)->icon();
      static_cast<QMessageBox*>(box)->accept();
    });
    InspectWithWindows(path, &owner);
    QVERIFY2(text.contains("3343"), qPrintable(text));
    QVERIFY2(text.contains("not-a-database.kpx"), qPrintable(text));
    QCOMPARE(icon, QMessageBox::Critical);
    // The main window has the focus again.
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    QCOMPARE(QApplication::activeWindow(), &owner);
  }
};

// Supplies main with the application object and runs the private slots as tests. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(InspectionFlowTest)
#include "inspection_flow_test.moc"
