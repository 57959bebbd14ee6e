// The About window's texts and keys, and the System Information lookup with
// a fake registry, file test and starter.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "about/desktop_registry.h"
#include "about/frm_about.h"
#include "about/registry.h"
#include "about/sys_info.h"
#include "modal_helper.h"
#include "settings/settings.h"

#ifdef _WIN32
#include <windows.h>
#endif

using about::RegistryValue;

namespace {

// The length is passed along because a string_view need not end in a zero.
QString Setting(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A text value as the registry stores it, as bytes with a closing zero. With final_zero false the
// zero is left out, a form a reader must also cope with.
RegistryValue Text(std::string_view s, bool final_zero = true) {
  RegistryValue v{about::kRegSz, std::vector<uint8_t>(s.begin(), s.end())};
  if (final_zero) v.data.push_back(0);
  return v;
}

// Answers from a map whose keys have the form "key|name" and logs each query, found or not, so a
// test can tell how many lookups were made and in which order.
class FakeRegistry : public about::Registry {
 public:
  std::optional<RegistryValue> QueryValue(uint32_t root, std::string_view key,
                                          std::string_view name) const override {
    // Logged before the root is looked at, so a query under another root shows up in the count
    // too.
    asked.push_back(std::string(key) + "|" + std::string(name));
    if (root != about::kHKeyLocalMachine) return std::nullopt;
    auto it = values.find(std::string(key) + "|" + std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, RegistryValue> values;
  // Mutable because QueryValue is const and still has to log.
  mutable std::vector<std::string> asked;
};

class FakeStarter : public about::ProgramStarter {
 public:
  bool Start(const QString& program, const QStringList& args) override {
    // The program is noted even when the start is set to fail, so the list holds attempts, not
    // successes.
    started << program;
    Q_UNUSED(args);
    return succeeds;
  }
  QStringList started;
  bool succeeds = true;
};

// Written in the form FakeRegistry uses, so these serve both to fill its values and to compare
// with its log.
const std::string kLookup1 = std::string(about::kSysInfoPathKey) + "|PATH";
const std::string kLookup2 = std::string(about::kSysInfoDirKey) + "|MSINFO";

}  // namespace

// Lets the test data table hold optional registry values as a column type; it has to stand outside
// any namespace.
Q_DECLARE_METATYPE(std::optional<RegistryValue>)

class AboutWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void Texts() {
    // A second window shows the same: every showing fills its texts anew.
    for (int showing = 0; showing < 2; ++showing) {
      // The window is given the addresses of both fakes, so they are declared first and destroyed
      // after it.
      FakeRegistry registry;
      FakeStarter starter;
      frmAbout window({&registry, &starter, [](const QString&) { return false; }});
      QCOMPARE(window.windowTitle(), QString("About QT-6258 KPX File Repair Tool"));
      QCOMPARE(window.findChild<QLabel*>("lblTitle")->text(), Setting(settings::ProgramTitle));
      QCOMPARE(window.findChild<QLabel*>("lblVersion")->text(), QString("Version 0.9.9"));
      QCOMPARE(window.findChild<QLabel*>("lblDescription")->text(),
               Setting(settings::CreditLine) +
                   "\n\nTo report any errors or suggest any improvements, please send e-mail "
                   "to:\n" +
                   Setting(settings::ContactAddress));
      QCOMPARE(window.findChild<QPushButton*>("cmdSysInfo")->text(), QString("&System Info..."));
      // At 15 twips to a pixel, 5655 / 15 = 377 and 3630 / 15 = 242.
      QCOMPARE(window.size(), QSize(377, 242));  // 5655 x 3630 twips
    }
  }

  void EtchedSeparator() {
    FakeRegistry registry;
    FakeStarter starter;
    frmAbout window({&registry, &starter, {}});
    auto* grey = window.findChild<QWidget*>("Line1_1");
    auto* white = window.findChild<QWidget*>("Line1_0");
    // The grey line covers x 15 to 362 on row 162. The white one starts one pixel further right
    // and down and ends at the same x, 16 + 347 - 1 = 362, which gives the etched look.
    QCOMPARE(grey->geometry(), QRect(15, 162, 348, 1));
    QCOMPARE(white->geometry(), QRect(16, 163, 347, 2));
    QCOMPARE(grey->palette().color(QPalette::Window), QColor(128, 128, 128));
    QCOMPARE(white->palette().color(QPalette::Window), QColor(255, 255, 255));
  }

  // At a large font every label is as large as its text needs, and no
  // text runs under the separator or out of the window: the contact
  // address stays in sight.
  void LabelsFitTheirTextsAtALargeFont() {
    // Put back however the test ends, for the tests after it.
    struct FontRestorer {
      QFont font = QApplication::font();
      ~FontRestorer() { QApplication::setFont(font); }
    } restorer;
    QFont large = restorer.font;
    large.setPointSize(16);
    // Set before the window is built, so that its layout is worked out with the large font.
    QApplication::setFont(large);
    FakeRegistry registry;
    FakeStarter starter;
    // Held by pointer so that it can be destroyed in the middle of the test, before the font
    // changes back.
    auto window = std::make_unique<frmAbout>(
        about::SysInfoServices{&registry, &starter, [](const QString&) { return false; }});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // One rectangle around both lines, so a label must end above the upper one and a button must
    // start below the lower one.
    const QRect separator = window->findChild<QWidget*>("Line1_1")->geometry().united(
        window->findChild<QWidget*>("Line1_0")->geometry());
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 3);
    for (const QLabel* label : labels) {
      const QRect g = label->geometry();
      const QSize hint = label->sizeHint();
      // The height of a wrapped label depends on the width it was given; for the others the size
      // hint is enough, and their width is checked as well.
      const int needed = label->wordWrap() ? label->heightForWidth(g.width()) : hint.height();
      QVERIFY2(needed <= g.height(), qPrintable(label->objectName()));
      if (!label->wordWrap()) QVERIFY2(hint.width() <= g.width(), qPrintable(label->objectName()));
      // QRect's bottom() is the last row inside the rectangle, so "less than" means that the two
      // share no row.
      QVERIFY2(g.bottom() < separator.top(), qPrintable(label->objectName()));
      QVERIFY(window->rect().contains(g));
    }
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
      QVERIFY(button->sizeHint().width() <= button->width());
      QVERIFY(button->geometry().top() > separator.bottom());
      QVERIFY(window->rect().contains(button->geometry()));
    }
    window.reset();
    QApplication::setFont(restorer.font);
    // At the usual font the designed size stands.
    frmAbout usual({&registry, &starter, {}});
    QCOMPARE(usual.size(), QSize(377, 242));
  }

  // Qt Test calls the function with the _data suffix first and then runs the test of the same name
  // once for each row.
  void EnterAndEscapeClose_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
  }

  void EnterAndEscapeClose() {
    QFETCH(int, key);
    FakeRegistry registry;
    FakeStarter starter;
    frmAbout window({&registry, &starter, {}});
    bool closed_by_key = false;
    // Must be set up before exec(), which does not return until the dialog has closed.
    gui_test::OnNextModal([&](QWidget* w) {
      QTest::keyClick(w, Qt::Key(key));
      closed_by_key = !w->isVisible();
      if (!closed_by_key) w->close();  // keep the suite going on failure
    });
    window.exec();
    QVERIFY(closed_by_key);
    // Enter must close the window, not press the System Info button.
    QVERIFY(starter.started.isEmpty());
    // The two keys close the window with different results: Enter accepts, Escape rejects.
    QCOMPARE(window.result(),
             key == Qt::Key_Return ? int(QDialog::Accepted) : int(QDialog::Rejected));
  }

  void SysInfoLookup_data() {
    QTest::addColumn<std::optional<RegistryValue>>("lookup1");
    QTest::addColumn<std::optional<RegistryValue>>("lookup2");
    QTest::addColumn<bool>("file_there");
    QTest::addColumn<bool>("start_works");
    QTest::addColumn<QString>("started");  // empty: the message instead
    // How many registry queries the run may make: 1 when the first lookup settles the outcome, 2
    // when it counts as missing and the second is tried.
    QTest::addColumn<int>("lookups");

    const std::optional<RegistryValue> none;
    const auto path = std::optional(Text("C:\\WINDOWS\\msinfo32.exe"));
    const auto dir = std::optional(Text("C:\\Tools"));
    QTest::newRow("lookup 1 present")
        << path << dir << true << true << "C:\\WINDOWS\\msinfo32.exe" << 1;
    // The second lookup gives only a folder; the program's name is added to it, and the file must
    // exist.
    QTest::newRow("lookup 2 and file")
        << none << dir << true << true << "C:\\Tools\\MSINFO32.EXE" << 2;
    QTest::newRow("lookup 2, no file") << none << dir << false << true << "" << 2;
    QTest::newRow("both missing") << none << none << true << true << "" << 2;
    // The first entry exists, so the second is not tried although it would work. Its type yields
    // no text, and nothing is started.
    QTest::newRow("binary PATH: found but empty")
        << std::optional(RegistryValue{3, {1, 2, 3, 0}}) << dir << true << true << "" << 1;
    // Only a zero that is there may be cut off: without one, the last "e" of the path must
    // survive.
    QTest::newRow("text without final zero keeps all characters")
        << std::optional(Text("C:\\x.exe", false)) << none << true << true << "C:\\x.exe" << 1;
    // An entry without any data ends the search as a failure; it does not lead on to the second
    // lookup.
    QTest::newRow("size 0 is an error")
        << std::optional(RegistryValue{about::kRegSz, {}}) << dir << true << true << "" << 1;
    // With its closing zero this value is kValueBufferSize + 1 bytes long, one more than fits, so
    // the second lookup decides.
    QTest::newRow("longer than the buffer counts as missing")
        << std::optional(Text(std::string(about::kValueBufferSize, 'x'))) << dir << true << true
        << "C:\\Tools\\MSINFO32.EXE" << 2;
    // One character less: kValueBufferSize - 1 characters and the zero fill the buffer exactly,
    // and the value is accepted whole.
    QTest::newRow("exactly the buffer")
        << std::optional(Text(std::string(about::kValueBufferSize - 1, 'x'))) << none << true
        << true << QString(int(about::kValueBufferSize - 1), 'x') << 1;
    // The bytes are read with the lowest first: 0x39, 0x30 make 0x3039, which is 12345 in decimal.
    QTest::newRow("32-bit value as a number")
        << std::optional(RegistryValue{about::kRegDword, {0x39, 0x30, 0, 0}}) << none << true
        << true << "12345" << 1;
    QTest::newRow("start fails") << path << none << true << false << "" << 1;
  }

  void SysInfoLookup() {
    QFETCH(std::optional<RegistryValue>, lookup1);
    QFETCH(std::optional<RegistryValue>, lookup2);
    QFETCH(bool, file_there);
    QFETCH(bool, start_works);
    QFETCH(QString, started);
    QFETCH(int, lookups);

    FakeRegistry registry;
    // An empty optional leaves the map without the entry, which the fake reports as a missing
    // value.
    if (lookup1) registry.values[kLookup1] = *lookup1;
    if (lookup2) registry.values[kLookup2] = *lookup2;
    FakeStarter starter;
    starter.succeeds = start_works;
    QStringList probed;
    about::SysInfoServices services{&registry, &starter, [&](const QString& p) {
                                      probed << p;
                                      return file_there;
                                    }};

    const bool ok = about::TryStartSysInfo(services);
    // An empty "started" column stands for failure, so the return value must agree with whether a
    // program is expected.
    QCOMPARE(ok, !started.isEmpty());
    // Skipped for the row where the start fails: the fake has noted the attempt there, while the
    // column is empty.
    if (start_works) {
      QCOMPARE(starter.started, started.isEmpty() ? QStringList() : QStringList{started});
    }
    QCOMPARE(int(registry.asked.size()), lookups);
    QCOMPARE(registry.asked.front(), kLookup1);
    // The file test belongs to lookup 2 alone.
    if (lookups == 1) QVERIFY(probed.isEmpty());
  }

  void OtherTypeKeepsText() {
    FakeRegistry registry;
    // The value is found, so the call succeeds, but its type is not one that gets converted, and
    // the string passed in keeps its old content.
    registry.values[kLookup1] = RegistryValue{7, {'a', 0, 'b', 0, 0}};
    std::string value = "before";
    QVERIFY(about::GetKeyValue(registry, about::kHKeyLocalMachine, about::kSysInfoPathKey, "PATH",
                               value));
    QCOMPARE(value, std::string("before"));
    // A missing key is different: the call fails and empties the string.
    QVERIFY(!about::GetKeyValue(registry, about::kHKeyLocalMachine, "NO\\SUCH", "KEY", value));
    QCOMPARE(value, std::string());
  }

  void UnavailableMessageLeavesWindowOpen() {
    FakeRegistry registry;
    FakeStarter starter;
    frmAbout window({&registry, &starter, [](const QString&) { return false; }});
    QString text, title;
    QList<QAbstractButton*> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool about_open_after = false;
    // Two dialogs are nested here. The outer handler runs inside the About window's exec(), and it
    // must set up the handler for the message box before the click, because the click returns only
    // once that box is closed.
    gui_test::OnNextModal([&](QWidget* w) {
      gui_test::OnNextModal(
          [&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            // Copied out while the box exists and compared after exec(). Of the buttons only their
            // number is used then, since the pointers may no longer be valid.
            text = message->text();
            title = message->windowTitle();
            buttons = message->buttons();
            icon = message->icon();
            message->button(QMessageBox::Ok)->click();
          },
          w);
      QTest::mouseClick(w->findChild<QPushButton*>("cmdSysInfo"), Qt::LeftButton);
      // Read after the message box has closed and before the handler itself closes the window.
      about_open_after = w->isVisible();
      w->close();
    });
    window.exec();
    QCOMPARE(text, QString("System Information Is Unavailable At This Time"));
    QCOMPARE(title, Setting(settings::ProgramTitle));
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(about_open_after);
  }

#ifdef _WIN32
  // The real registry and the real starter: the test writes the entries
  // into the machine's registry (a Wine prefix of the test's own), and only
  // where none exist yet, so a real System Information entry stays alone.
  void WindowsRegistryStartsTheProgramItNames_data() {
    QTest::addColumn<bool>("lookup1");
    QTest::addColumn<bool>("lookup2");
    QTest::newRow("neither entry") << false << false;
    QTest::newRow("MSINFO PATH") << true << false;
    QTest::newRow("Shared Tools Location") << false << true;
  }

  void WindowsRegistryStartsTheProgramItNames() {
    QFETCH(bool, lookup1);
    QFETCH(bool, lookup2);
    const std::string path_key(about::kSysInfoPathKey), dir_key(about::kSysInfoDirKey);
    // Both keys are checked before anything is written, because the test later deletes them whole.
    // An existing one skips the test.
    for (const std::string& key : {path_key, dir_key}) {
      HKEY h = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        RegCloseKey(h);
        QSKIP("this machine has System Information entries; they are left alone");
      }
    }
    QTemporaryDir dir;
    // The stub gets the file name the second lookup adds to its folder, so both lookups can lead
    // to the same program.
    QVERIFY(QFile::copy(SYSINFO_STUB, dir.filePath("MSINFO32.EXE")));
    const QString marker = QDir::toNativeSeparators(dir.filePath("started"));
    // A started program inherits the environment, which is how the stub learns where to leave its
    // marker.
    qputenv("KPX_STUB_MARKER", marker.toLocal8Bit());
    const auto set = [](const std::string& key, const char* name, const QString& value) {
      HKEY h = nullptr;
      // A QVERIFY that fails in here returns from the lambda only; the test goes on and still
      // reaches the deletion of the keys.
      QVERIFY(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &h, nullptr) == ERROR_SUCCESS);
      const QByteArray text = value.toLocal8Bit();
      // The size includes the closing zero, which REG_SZ data is expected to carry and which
      // QByteArray keeps behind its text.
      QVERIFY(RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.constData()),
                             DWORD(text.size() + 1)) == ERROR_SUCCESS);
      RegCloseKey(h);
    };
    const QString native_dir = QDir::toNativeSeparators(dir.path());
    // The first entry names the program itself, the second only its folder.
    if (lookup1) set(path_key, "PATH", native_dir + "\\MSINFO32.EXE");
    if (lookup2) set(dir_key, "MSINFO", native_dir);

    const bool started = about::TryStartSysInfo(about::PlatformSysInfoServices());
    // Deleted before the comparison, which would leave the function on failure and keep the
    // entries in the registry. For a key that was not made, the call returns an error that is
    // ignored.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_key.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, dir_key.c_str());
    QCOMPARE(started, lookup1 || lookup2);
    // The program runs as a process of its own, so its marker may appear later; the test polls for
    // up to 30 seconds.
    if (started) QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
  }
#else
  // Off Windows, lookup 1 answers with the first known program on PATH.
  void DesktopRegistryFindsProgram() {
    QTemporaryDir dir;
    QFile program(dir.filePath("second-monitor"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    // The owner's execute permission makes the file count as a program that can be started.
    program.setPermissions(QFile::ReadOwner | QFile::ExeOwner);

    // The folder holds no "first-monitor", so the search must go on to the second name.
    about::DesktopRegistry registry({"first-monitor", "second-monitor"}, {dir.path()});
    const auto value = registry.QueryValue(about::kHKeyLocalMachine, about::kSysInfoPathKey,
                                           about::kSysInfoPathValue);
    QVERIFY(value.has_value());
    std::string path;
    // The value must also pass through GetKeyValue, the way a Windows entry is read, and come out
    // as the plain path.
    QVERIFY(about::GetKeyValue(registry, about::kHKeyLocalMachine, about::kSysInfoPathKey,
                               about::kSysInfoPathValue, path));
    QCOMPARE(QString::fromStdString(path), dir.filePath("second-monitor"));
    // The folder entry of the second lookup has no counterpart here, so the query finds nothing.
    QVERIFY(!registry.QueryValue(about::kHKeyLocalMachine, about::kSysInfoDirKey,
                                 about::kSysInfoDirValue));

    // If none of the names is in the folders, the first lookup has no value either.
    about::DesktopRegistry empty({"no-such-monitor"}, {dir.path()});
    QVERIFY(!empty.QueryValue(about::kHKeyLocalMachine, about::kSysInfoPathKey,
                              about::kSysInfoPathValue));
  }
#endif
};

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it has to
// be included below.
QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"
