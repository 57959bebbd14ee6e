// The main window's file chooser: when Inspect is available, what the lists
// show, and what the Help items start.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "about/plain_file.h"
#include "app/directory_list.h"
#include "app/drive_list.h"
#include "app/file_list.h"
#include "app/frm_dialog.h"
#include "modal_helper.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class FakeStarter : public about::ProgramStarter {
 public:
  bool Start(const QString& program, const QStringList& args) override {
    calls << (QStringList{program} + args);
    return false;  // a failed start must change nothing
  }
  bool StartIn(const QString& dir, const QString& program, const QStringList& args) override {
    dirs << dir;
    return Start(program, args);
  }
  QList<QStringList> calls;
  QStringList dirs;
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
    dirs()->SetPath(dir.path());
  }

  DirectoryList* dirs() { return window->findChild<DirectoryList*>("dirDialog"); }
  FileList* files() { return window->findChild<FileList*>("filDialog"); }
  DriveList* drives() { return window->findChild<DriveList*>("drvDialog"); }
  QLineEdit* name() { return window->findChild<QLineEdit*>("txtFilename"); }
  QPushButton* inspect() { return window->findChild<QPushButton*>("cmdOK"); }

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

    // Tab order: name box, folders, drives, files, Inspect, Exit.
    QStringList order;
    QWidget* w = window.findChild<QLineEdit*>("txtFilename");
    do {
      if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
      w = w->nextInFocusChain();
    } while (w != window.findChild<QLineEdit*>("txtFilename"));
    QCOMPARE(order, QStringList({"txtFilename", "dirDialog", "drvDialog", "filDialog", "cmdOK",
                                 "cmdCancel"}));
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

  void ClickOnVanishedFileDisablesInspect() {
    Fixture f;
    f.ClickFile("B.KPX");
    QVERIFY(f.inspect()->isEnabled());
    QVERIFY(QFile::remove(f.dir.filePath("a.kpx")));
    f.ClickFile("a.kpx");  // still listed: the list was filled before
    QCOMPARE(f.name()->text(), QString("a.kpx"));
    QVERIFY(!f.inspect()->isEnabled());
  }

  void FolderChangeDisablesInspect() {
    Fixture f;
    f.ClickFile("a.kpx");
    QVERIFY(f.inspect()->isEnabled());
    // Double-click (activation) on the subfolder's entry.
    const QList<QListWidgetItem*> sub = f.dirs()->findItems("sub", Qt::MatchEndsWith);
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
    f.window->findChild<QAction*>("info")->trigger();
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
