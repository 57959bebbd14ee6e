// The main window's file chooser: when Inspect is available, what the lists
// show, and what the Help items start.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "about/plain_file.h"
#include "app/directory_list.h"
#include "app/drive_list.h"
#include "app/file_list.h"
#include "app/frm_dialog.h"
#include "app/start_args.h"
#include "modal_helper.h"
#include "settings/settings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class FakeStarter : public about::ProgramStarter {
 public:
  bool Start(const QString& program, const QStringList& args) override {
    calls << (QStringList{program} + args);
    return starts;
  }
  bool StartIn(const QString& dir, const QString& program, const QStringList& args) override {
    dirs << dir;
    return Start(program, args);
  }
  QList<QStringList> calls;
  QStringList dirs;
  bool starts = true;
};

class FakeRegistry : public about::Registry {
 public:
  std::optional<about::RegistryValue> QueryValue(uint32_t, std::string_view,
                                                 std::string_view) const override {
    return std::nullopt;
  }
};

void Touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

// A file the lists must not show: a dot file here, one with the hidden
// attribute on Windows.
void TouchHidden(const QString& path) {
  Touch(path);
#ifdef _WIN32
  SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                     FILE_ATTRIBUTE_HIDDEN);
#endif
}

#ifndef _WIN32
// Children of this process that have ended but were never waited for.
int DefunctChildren() {
  int count = 0;
  const QString self = QString::number(QCoreApplication::applicationPid());
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, so read after it.
    const QString line = QString::fromLatin1(stat.readAll());
    const QStringList rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (rest.size() > 1 && rest[0] == "Z" && rest[1] == self) ++count;
  }
  return count;
}
#endif

// A window over a folder with layout files, other files and a subfolder.
struct Fixture {
  QTemporaryDir dir;
  FakeStarter starter;
  FakeRegistry registry;
  QStringList inspected;
  std::unique_ptr<frmDialog> window;

  Fixture() {
    Touch(dir.filePath("a.kpx"));
    Touch(dir.filePath("B.KPX"));
    Touch(dir.filePath("c.txt"));
    Touch(dir.filePath("a.kpx.bak"));
    TouchHidden(dir.filePath(".hidden.kpx"));
    QDir(dir.path()).mkdir("folder.kpx");
    QDir(dir.path()).mkdir("sub");
    Touch(dir.filePath("sub/x.kpx"));
    window = std::make_unique<frmDialog>([this](const QString& p) { inspected << p; }, &starter,
                                         about::SysInfoServices{&registry, &starter, {}});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Active, so that access keys such as Alt+I reach it.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    dirs()->SetPath(dir.path());
  }

  DirectoryList* dirs() { return window->findChild<DirectoryList*>("dirDialog"); }
  FileList* files() { return window->findChild<FileList*>("filDialog"); }
  DriveList* drives() { return window->findChild<DriveList*>("drvDialog"); }
  QLineEdit* name() { return window->findChild<QLineEdit*>("txtFilename"); }
  QPushButton* inspect() { return window->findChild<QPushButton*>("cmdOK"); }
  QLabel* status() { return window->findChild<QLabel*>("lblStatus"); }

  QStringList Listed() {
    QStringList names;
    for (int i = 0; i < files()->count(); ++i) names << files()->item(i)->text();
    return names;
  }

  void ClickFile(const QString& file) {
    const QList<QListWidgetItem*> items = files()->findItems(file, Qt::MatchExactly);
    QVERIFY2(items.size() == 1, qPrintable(file));
    QTest::mouseClick(files()->viewport(), Qt::LeftButton, {},
                      files()->visualItemRect(items.front()).center());
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void StartState() {
    FakeStarter starter;
    FakeRegistry registry;
    frmDialog window({}, &starter, {&registry, &starter, {}});
    QCOMPARE(window.windowTitle(), QString("QT-6258 KPX Repair Tool"));
    QVERIFY(!window.findChild<QPushButton*>("cmdOK")->isEnabled());
    QVERIFY(window.findChild<QPushButton*>("cmdCancel")->isEnabled());
    QVERIFY(window.findChild<QLineEdit*>("txtFilename")->text().isEmpty());
    QVERIFY(window.findChild<FileList*>("filDialog")->selectedItems().isEmpty());
    QCOMPARE(window.findChild<DirectoryList*>("dirDialog")->path(),
             QDir::cleanPath(QDir::currentPath()));
    QCOMPARE(window.focusWidget(), window.findChild<QLineEdit*>("txtFilename"));
    window.layout()->activate();
    QCOMPARE(window.minimumSize(), window.maximumSize());  // not resizable
    QCOMPARE(window.width(), 485);                         // 7275 twips

    // Tab order as the window reads: drives, folders, files, name, Inspect,
    // Exit.
    QStringList order;
    QWidget* w = window.findChild<DriveList*>("drvDialog");
    do {
      if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
      w = w->nextInFocusChain();
    } while (w != window.findChild<DriveList*>("drvDialog"));
    QCOMPARE(order, QStringList({"drvDialog", "dirDialog", "filDialog", "txtFilename", "cmdOK",
                                 "cmdCancel"}));
    // Access keys on every menu item.
    QCOMPARE(window.findChild<QAction*>("info")->text(), QString("&Program Info"));
    QCOMPARE(window.findChild<QAction*>("About")->text(), QString("&About"));
  }

  // The name box and the list's selection, which Inspect opens, always
  // agree: typing a name chooses the file it names, in any letter case.
  void TypingANameChoosesThatFile_data() {
    QTest::addColumn<QString>("clicked");  // clicked first, if not empty
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");
    QTest::newRow("exact name") << "" << "a.kpx" << "a.kpx";
    QTest::newRow("other letter case") << "a.kpx" << "b.kpx" << "B.KPX";
    QTest::newRow("no such file clears the choice") << "a.kpx" << "text.kpx" << "";
    QTest::newRow("a name in part") << "" << "a.kp" << "";
    QTest::newRow("an unlisted file") << "a.kpx" << "c.txt" << "";
  }

  void TypingANameChoosesThatFile() {
    QFETCH(QString, clicked);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    Fixture f;
    if (!clicked.isEmpty()) f.ClickFile(clicked);
    f.name()->selectAll();
    QTest::keyClicks(f.name(), typed);
    QCOMPARE(f.name()->text(), typed);
    QCOMPARE(f.files()->fileName(), selected);
    QCOMPARE(f.inspect()->isEnabled(), !selected.isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    const QStringList expected =
        selected.isEmpty() ? QStringList{}
                           : QStringList{QDir::toNativeSeparators(f.dir.filePath(selected))};
    // A button's access key clicks it a moment later.
    QTest::qWait(250);
    QCOMPARE(f.inspected, expected);
  }

  // A full path typed into the box takes the lists to its folder and
  // chooses the file there; Inspect then opens that file, not the one
  // chosen before.
  void TypedPathMovesTheListsToItsFolder() {
    Fixture f;
    f.ClickFile("a.kpx");
    const QString path = QDir::toNativeSeparators(f.dir.filePath("sub/x.kpx"));
    f.name()->selectAll();
    QTest::keyClicks(f.name(), path);
    QCOMPARE(f.name()->text(), path);
    QCOMPARE(f.dirs()->path(), QDir(f.dir.path()).filePath("sub"));
    QCOMPARE(f.files()->path(), f.dirs()->path());
    QCOMPARE(f.files()->fileName(), QString("x.kpx"));
    QVERIFY(f.inspect()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    QTRY_COMPARE(f.inspected, QStringList{path});

    // A path to no file leaves the lists where they are and chooses nothing.
    f.name()->selectAll();
    QTest::keyClicks(f.name(), QDir::toNativeSeparators(f.dir.filePath("gone.kpx")));
    QCOMPARE(f.dirs()->path(), QDir(f.dir.path()).filePath("sub"));
    QVERIFY(f.files()->fileName().isEmpty());
    QVERIFY(!f.inspect()->isEnabled());
  }

  // F5 reads the folder again and keeps the file the box names chosen.
  void F5RefreshesTheFileList() {
    Fixture f;
    f.ClickFile("B.KPX");
    Touch(f.dir.filePath("new.kpx"));
    QVERIFY(!f.Listed().contains("new.kpx"));
    QTest::keyClick(f.window.get(), Qt::Key_F5);
    QCOMPARE(f.Listed(), QStringList({"a.kpx", "B.KPX", "new.kpx"}));
    QCOMPARE(f.files()->fileName(), QString("B.KPX"));
    QVERIFY(f.inspect()->isEnabled());
    QVERIFY(QFile::remove(f.dir.filePath("B.KPX")));
    QTest::keyClick(f.window.get(), Qt::Key_F5);
    QVERIFY(f.files()->fileName().isEmpty());
    QVERIFY(!f.inspect()->isEnabled());
  }

  // The list follows its folder without F5: a file made later is listed
  // (and chosen at once when its name is typed), a deleted one goes, and
  // the window says why Inspect is off.
  void TheListFollowsItsFolder() {
    Fixture f;
    const QString choose = "Choose a layout file in the list, or type its name.";
    QCOMPARE(f.status()->text(), choose);
    QCOMPARE(f.inspect()->toolTip(), choose);
    Touch(f.dir.filePath("new.kpx"));
    QTRY_VERIFY(f.Listed().contains("new.kpx"));
    f.ClickFile("B.KPX");
    QVERIFY(f.inspect()->isEnabled());
    QVERIFY(f.status()->text().isEmpty());

    QVERIFY(QFile::remove(f.dir.filePath("B.KPX")));
    QTRY_VERIFY(!f.Listed().contains("B.KPX"));
    QCOMPARE(f.name()->text(), QString("B.KPX"));
    QVERIFY(!f.inspect()->isEnabled());
    const QString gone = "There is no layout file 'B.KPX' in this folder.";
    QCOMPARE(f.status()->text(), gone);
    QCOMPARE(f.inspect()->toolTip(), gone);

    // Typed before the folder's change is heard of.
    Touch(f.dir.filePath("later.kpx"));
    f.name()->selectAll();
    QTest::keyClicks(f.name(), "later.kpx");
    QCOMPARE(f.files()->fileName(), QString("later.kpx"));
    QVERIFY(f.inspect()->isEnabled());

    // A path to no file says so as typed.
    f.name()->selectAll();
    const QString typed = QDir::toNativeSeparators(f.dir.filePath("gone.kpx"));
    QTest::keyClicks(f.name(), typed);
    QCOMPARE(f.status()->toolTip(), "There is no layout file '" + typed + "'.");
  }

  // What the command line opens: a file's folder with the file chosen, or
  // a folder.
  void OpenPathShowsAFileOrAFolder() {
    Fixture f;
    QVERIFY(f.window->OpenPath(f.dir.filePath("sub/x.kpx")));
    QCOMPARE(f.dirs()->path(), QDir(f.dir.path()).filePath("sub"));
    QCOMPARE(f.files()->fileName(), QString("x.kpx"));
    QCOMPARE(f.name()->text(), QString("x.kpx"));
    QVERIFY(f.inspect()->isEnabled());
    QVERIFY(f.window->OpenPath(f.dir.path()));
    QCOMPARE(f.dirs()->path(), QDir::cleanPath(f.dir.path()));
    QVERIFY(f.name()->text().isEmpty());
    QVERIFY(!f.inspect()->isEnabled());
    QVERIFY(!f.window->OpenPath(f.dir.filePath("gone.kpx")));
    QCOMPARE(f.dirs()->path(), QDir::cleanPath(f.dir.path()));
  }

  // A list with the keyboard focus is framed in the highlight colour.
  void FocusedListsShowTheirFocus() {
    Fixture f;
    for (QWidget* list : {static_cast<QWidget*>(f.drives()), static_cast<QWidget*>(f.dirs()),
                          static_cast<QWidget*>(f.files())}) {
      f.name()->setFocus();
      const QImage before = list->grab().toImage();
      list->setFocus();
      QVERIFY(list->hasFocus());
      const QImage after = list->grab().toImage();
      const QColor highlight = list->palette().color(QPalette::Highlight);
      QCOMPARE(after.pixelColor(0, after.height() / 2), highlight);
      QCOMPARE(after.pixelColor(after.width() / 2, 0), highlight);
      QVERIFY(before.pixelColor(0, before.height() / 2) != highlight);
    }
  }

  void ListsOnlyLayoutFiles() {
    Fixture f;
    QCOMPARE(f.Listed(), QStringList({"a.kpx", "B.KPX"}));
    QCOMPARE(f.files()->path(), f.dirs()->path());
  }

  void ClickOnExistingFileEnablesInspect() {
    Fixture f;
    f.ClickFile("B.KPX");
    QCOMPARE(f.name()->text(), QString("B.KPX"));
    QVERIFY(f.inspect()->isEnabled());
    QTest::mouseClick(f.inspect(), Qt::LeftButton);
    QCOMPARE(f.inspected,
             QStringList{QDir::toNativeSeparators(QDir(f.dir.path()).filePath("B.KPX"))});
  }

  void KeyboardSelectionCountsAsClick() {
    Fixture f;
    f.files()->setFocus();
    f.files()->setCurrentRow(-1);
    QTest::keyClick(f.files(), Qt::Key_Down);
    QVERIFY(!f.files()->fileName().isEmpty());
    QCOMPARE(f.name()->text(), f.files()->fileName());
    QVERIFY(f.inspect()->isEnabled());
  }

  // The file already current or selected, as tabbing into the list may
  // leave it, is chosen by Home or Space alike.
  void KeyOnTheCurrentFileChoosesIt() {
    for (const bool selected : {true, false}) {
      for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Space}) {
        Fixture f;
        f.files()->setFocus();
        f.files()->setCurrentRow(0);
        if (!selected) f.files()->clearSelection();
        QCOMPARE(f.files()->fileName().isEmpty(), !selected);
        QVERIFY(f.name()->text().isEmpty());
        QTest::keyClick(f.files(), key);
        QCOMPARE(f.name()->text(), QString("a.kpx"));
        QVERIFY(f.inspect()->isEnabled());
      }
    }
  }

  // Double-click or Enter on a file inspects it, as Inspect does; Enter
  // also on a file that is current without being chosen. A file that is
  // gone starts nothing.
  void ActivatingAFileInspectsIt() {
    Fixture f;
    const QListWidgetItem* b = f.files()->findItems("B.KPX", Qt::MatchExactly).front();
    // A double-click comes as a click, then the second press as a double-click.
    const QPoint at = f.files()->visualItemRect(b).center();
    QTest::mouseClick(f.files()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.files()->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(f.inspected, QStringList{QDir::toNativeSeparators(f.dir.filePath("B.KPX"))});

    f.inspected.clear();
    f.files()->setFocus();
    f.files()->setCurrentRow(0);
    f.files()->clearSelection();
    QTest::keyClick(f.files(), Qt::Key_Return);
    QCOMPARE(f.name()->text(), QString("a.kpx"));
    QTRY_COMPARE(f.inspected, QStringList{QDir::toNativeSeparators(f.dir.filePath("a.kpx"))});

    f.inspected.clear();
    QVERIFY(QFile::remove(f.dir.filePath("a.kpx")));
    QTest::keyClick(f.files(), Qt::Key_Return);
    QTest::qWait(100);
    QVERIFY(f.inspected.isEmpty());
    QVERIFY(!f.inspect()->isEnabled());
  }

  // Typing a folder's first letters in the folder list moves to it, as in
  // the file list: the entries are indented as they are drawn, not by
  // blanks before their names.
  void FolderListTypeAhead() {
    Fixture f;
    f.dirs()->setFocus();
    QTest::keyClicks(f.dirs(), "su");
    QVERIFY(f.dirs()->currentItem() != nullptr);
    QCOMPARE(f.dirs()->currentItem()->text(), QString("sub"));
    QTest::keyClick(f.dirs(), Qt::Key_Return);
    QCOMPARE(f.dirs()->path(), QDir(f.dir.path()).filePath("sub"));

    // Deeper entries start further right: the first column drawn in each
    // row, the icon's, moves right with the depth.
    const QImage image = f.dirs()->viewport()->grab().toImage();
    const QColor base = image.pixelColor(image.width() - 2, 2);
    const auto first_drawn = [&](int row) {
      const QRect r = f.dirs()->visualItemRect(f.dirs()->item(row)) & image.rect();
      for (int x = r.left(); x <= r.right(); ++x) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
          if (image.pixelColor(x, y) != base) return x;
        }
      }
      return -1;
    };
    int previous = -1;
    for (int row = 0; row < f.dirs()->count() - 1; ++row) {
      QVERIFY2(!f.dirs()->item(row)->text().startsWith(' '),
               qPrintable(f.dirs()->item(row)->text()));
      const int x = first_drawn(row);
      QVERIFY2(x > previous, qPrintable(QString("row %1 starts at %2").arg(row).arg(x)));
      previous = x;
    }
  }

  void ClickOnVanishedFileDisablesInspect() {
    Fixture f;
    f.ClickFile("B.KPX");
    QVERIFY(f.inspect()->isEnabled());
    QVERIFY(QFile::remove(f.dir.filePath("a.kpx")));
    f.ClickFile("a.kpx");  // still listed: the list was filled before
    QCOMPARE(f.name()->text(), QString("a.kpx"));
    QVERIFY(!f.inspect()->isEnabled());
    QCOMPARE(f.status()->text(), QString("'a.kpx' is no longer in this folder."));
  }

  void FolderChangeDisablesInspect() {
    Fixture f;
    f.ClickFile("a.kpx");
    QVERIFY(f.inspect()->isEnabled());
    // Double-click (activation) on the subfolder's entry.
    const QList<QListWidgetItem*> sub = f.dirs()->findItems("sub", Qt::MatchExactly);
    QCOMPARE(sub.size(), 1);
    emit f.dirs()->itemActivated(sub.front());
    QCOMPARE(f.dirs()->path(), QDir(f.dir.path()).filePath("sub"));
    QCOMPARE(f.files()->path(), f.dirs()->path());
    QCOMPARE(f.Listed(), QStringList{"x.kpx"});
    QVERIFY(f.name()->text().isEmpty());
    QVERIFY(!f.inspect()->isEnabled());
  }

  void DriveChangeMovesBothLists() {
    Fixture f;
    f.ClickFile("a.kpx");
    emit f.drives()->Change();
    QCOMPARE(QDir(f.dirs()->path()), QDir(f.drives()->drive()));
    QCOMPARE(f.files()->path(), f.dirs()->path());
    QVERIFY(f.name()->text().isEmpty());
    QVERIFY(!f.inspect()->isEnabled());
  }

  void ProgramInfoOpensReadme() {
    Fixture f;
    // Started, it shows no message (one shown would be closed, and noted).
    bool box = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        box = true;
        w->close();
      }
    });
    watch.start(5);
    f.window->findChild<QAction*>("info")->trigger();
    watch.stop();
    QVERIFY(!box);
    QCOMPARE(f.starter.calls.size(), 1);
    const QStringList call = f.starter.calls.front();
#ifdef _WIN32
    // The command line names the read-me without a folder; the editor
    // starts in the program's folder, where the read-me is installed.
    QCOMPARE(call, QStringList({"Notepad.exe", "Readme.txt"}));
    QCOMPARE(f.starter.dirs, QStringList{QCoreApplication::applicationDirPath()});
#else
    QCOMPARE(call.size(), 2);
    QVERIFY(call[1].endsWith("/Readme.txt"));
    QCOMPARE(call[1], frmDialog::ReadmePath());
#endif
    QVERIFY(f.window->isVisible());
  }

  // Where no editor starts, a message says so, with the error icon.
  void ProgramInfoSaysWhenNoEditorStarts() {
    Fixture f;
    f.starter.starts = false;
    QString name, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    gui_test::OnNextModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      name = box->objectName();
      text = box->text();
      icon = box->icon();
      box->accept();
    });
    f.window->findChild<QAction*>("info")->trigger();
    QCOMPARE(name, QString("msgProgramInfo"));
    QCOMPARE(icon, QMessageBox::Critical);
#ifdef _WIN32
    QVERIFY2(text.contains("Notepad.exe"), qPrintable(text));
#else
    QVERIFY2(text.contains("xdg-open"), qPrintable(text));
#endif
    QVERIFY2(text.contains("Readme.txt"), qPrintable(text));
    QVERIFY(f.window->isVisible());
  }

#ifndef _WIN32
  // The viewer is watched to its end: a failing one's own words are shown,
  // and no finished child is left behind either way.
  void ProgramInfoShowsWhyTheViewerFailed_data() {
    QTest::addColumn<QByteArray>("exit_status");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QString>("shown");  // the box's detail; none for no box
    QTest::newRow("fails with a message")
        << QByteArray("3") << QByteArray("x-terminal-emulator: not found")
        << "x-terminal-emulator: not found";
    QTest::newRow("fails in silence")
        << QByteArray("4") << QByteArray() << "It ended with exit status 4.";
    QTest::newRow("hands the file on") << QByteArray("0") << QByteArray() << "";
  }

  void ProgramInfoShowsWhyTheViewerFailed() {
    QFETCH(QByteArray, exit_status);
    QFETCH(QByteArray, error);
    QFETCH(QString, shown);
    class StubStarter : public about::DetachedProgramStarter {
     public:
      bool StartWatched(const QString& program, const QStringList& args,
                        FailureFn failed) override {
        programs << program;
        return DetachedProgramStarter::StartWatched(VIEWER_STUB, args, std::move(failed));
      }
      QStringList programs;
    };
    qputenv("KPX_STUB_EXIT", exit_status);
    if (error.isEmpty()) {
      qunsetenv("KPX_STUB_ERROR");
    } else {
      qputenv("KPX_STUB_ERROR", error);
    }
    StubStarter starter;
    FakeRegistry registry;
    frmDialog window({}, &starter, {&registry, &starter, {}});
    window.show();
    // Any box shown is noted and closed; the watch ends with the test.
    QString name, detail;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        name = box->objectName();
        detail = box->informativeText();
        box->close();
      }
    });
    watch.start(5);
    window.findChild<QAction*>("info")->trigger();
    qunsetenv("KPX_STUB_EXIT");
    qunsetenv("KPX_STUB_ERROR");
    QCOMPARE(starter.programs, QStringList{"xdg-open"});
    if (shown.isEmpty()) {
      QTest::qWait(500);
      QVERIFY(name.isEmpty());
    } else {
      QTRY_COMPARE(name, QString("msgProgramInfo"));
      QCOMPARE(detail, shown);
    }
    QTRY_COMPARE(DefunctChildren(), 0);
    QVERIFY(window.isVisible());
  }
#endif

  void StartArgs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("path");
    using A = StartArgs::Action;
    QTest::newRow("nothing") << QStringList{} << int(A::kRun) << "";
    QTest::newRow("a file") << QStringList{"a.kpx"} << int(A::kRun) << "a.kpx";
    QTest::newRow("help wins") << QStringList{"a.kpx", "--help"} << int(A::kHelp) << "";
    QTest::newRow("-h") << QStringList{"-h"} << int(A::kHelp) << "";
    QTest::newRow("version") << QStringList{"--version", "x"} << int(A::kVersion) << "";
    QTest::newRow("after --, a name") << QStringList{"--", "--help"} << int(A::kRun) << "--help";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << int(A::kError) << "";
    QTest::newRow("two paths") << QStringList{"a.kpx", "b.kpx"} << int(A::kError) << "";
    QTest::newRow("a lone dash is a name") << QStringList{"-"} << int(A::kRun) << "-";
  }

  void StartArgs() {
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, path);
    std::vector<std::string> utf8;
    for (const QString& a : args) utf8.push_back(a.toStdString());
    const ::StartArgs start = ParseStartArgs(utf8);
    QCOMPARE(int(start.action), action);
    QCOMPARE(QString::fromStdString(start.path), path);
    QCOMPARE(start.error.empty(), action != int(StartArgs::Action::kError));
  }

#ifndef _WIN32
  // Help and version print to stdout and exit 0, with no display at all.
  void HelpAndVersionNeedNoDisplay() {
    for (const QString& option : {QString("--version"), QString("--help")}) {
      QProcess program;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.remove("DISPLAY");
      env.remove("WAYLAND_DISPLAY");
      env.remove("QT_QPA_PLATFORM");
      program.setProcessEnvironment(env);
      program.start(KPXREPAIR, {option});
      QVERIFY(program.waitForFinished(30000));
      QCOMPARE(program.exitStatus(), QProcess::NormalExit);
      QCOMPARE(program.exitCode(), 0);
      const QString out = QString::fromUtf8(program.readAllStandardOutput());
      QVERIFY(program.readAllStandardError().isEmpty());
      if (option == "--version") {
        QCOMPARE(out, QString("kpxrepair %1\n").arg(QString::fromUtf8(settings::VersionText.data(), settings::VersionText.size())));
      } else {
        QVERIFY2(out.startsWith("Usage: kpxrepair [FILE | FOLDER]\n"), qPrintable(out));
      }
    }
    QProcess bad;
    bad.start(KPXREPAIR, {"--frobnicate"});
    QVERIFY(bad.waitForFinished(30000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(QString::fromUtf8(bad.readAllStandardError()).contains("--frobnicate"));
  }
#endif

  void AboutOpensModally() {
    Fixture f;
    QString opened;
    gui_test::OnNextModal([&](QWidget* w) {
      opened = w->objectName();
      w->close();
    });
    f.window->findChild<QAction*>("About")->trigger();
    QCOMPARE(opened, QString("frmAbout"));
  }

  void ExitClosesTheWindow() {
    Fixture f;
    QTest::mouseClick(f.window->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    QVERIFY(!f.window->isVisible());
  }

#ifdef _WIN32
  // At the root of a drive the lookup and the inspection get C:\a.kpx: the
  // root's path already ends with the separator.
  void DriveRootPathHasOneBackslash() {
    const QString root = QDir::rootPath();  // the system drive, "C:/"
    const QString file = root + "kpx-root-test.kpx";
    {
      QFile f(file);
      if (!f.open(QIODevice::WriteOnly)) QSKIP("the drive root is not writable here");
    }
    Fixture f;
    f.dirs()->SetPath(root);
    QCOMPARE(f.files()->path(), QString(root));
    f.ClickFile("kpx-root-test.kpx");
    const bool enabled = f.inspect()->isEnabled();
    QTest::mouseClick(f.inspect(), Qt::LeftButton);
    QFile::remove(file);
    QVERIFY(enabled);
    QCOMPARE(f.inspected, QStringList{QDir::toNativeSeparators(root) + "kpx-root-test.kpx"});
    QVERIFY(!f.inspected.front().contains("\\\\"));
  }

  // The drive list holds the drives Windows reports, as "C:\".
  void DriveListShowsTheSystemsDrives() {
    Fixture f;
    QStringList listed;
    for (int i = 0; i < f.drives()->count(); ++i) listed << f.drives()->itemData(i).toString();
    for (const QFileInfo& drive : QDir::drives()) QVERIFY(listed.contains(drive.absolutePath()));
    // The current drive is the process's, "Z:\" for a test run under Wine.
    const QString current = QDir::currentPath().left(3);
    QCOMPARE(f.drives()->drive(), current);
    QVERIFY(f.drives()->currentText().startsWith(QDir::toNativeSeparators(current)));
  }
#endif

  void PlainFileLookup_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("found");
    QTest::newRow("ordinary file") << "a.kpx"
                                   << "a.kpx";
#ifdef _WIN32
    // Names ignore letter case there; the lookup gives the stored name.
    QTest::newRow("other letter case") << "A.KPX"
                                       << "a.kpx";
#else
    QTest::newRow("other letter case") << "A.KPX"
                                       << "";
#endif
    QTest::newRow("hidden file") << ".hidden.kpx"
                                 << "";
    QTest::newRow("folder") << "folder.kpx"
                            << "";
    QTest::newRow("missing") << "gone.kpx"
                             << "";
    QTest::newRow("folder path") << "sub/"
                                 << "";
  }

  void PlainFileLookup() {
    QFETCH(QString, relative);
    QFETCH(QString, found);
    QTemporaryDir dir;
    Touch(dir.filePath("a.kpx"));
    TouchHidden(dir.filePath(".hidden.kpx"));
    QDir(dir.path()).mkdir("folder.kpx");
    QDir(dir.path()).mkdir("sub");
    QCOMPARE(about::PlainFileName(dir.path() + "/" + relative), found);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
