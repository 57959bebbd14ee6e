// The program keeps no state between runs: Save Report and Save Picture As
// leave the user's Qt settings ("QtProject": QtProject.conf under
// XDG_CONFIG_HOME, under Windows the registry key HKCU\Software\QtProject)
// as they found them, whether there were none or another Qt program's.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#ifdef _WIN32
#include <windows.h>
#endif

#include "modal_helper.h"
#include "review/save_dialog.h"

namespace {

bool SettingsExist() {
#ifdef _WIN32
  HKEY key = nullptr;
  const bool found =
      RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return found;
#else
  return QFile::exists(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("QtProject.conf"));
#endif
}

void RemoveSettings() {
#ifdef _WIN32
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QtProject");
#else
  QFile::remove(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("QtProject.conf"));
#endif
}

// Every value of the FileDialog group.
QVariantMap DialogSettings() {
  QSettings settings(QSettings::UserScope, "QtProject");
  settings.beginGroup("FileDialog");
  QVariantMap values;
  for (const QString& name : settings.allKeys()) values[name] = settings.value(name);
  return values;
}

// Asks for a path in `folder`, answered by the dialog's Save (or Cancel).
QString Ask(const QString& folder, bool save) {
  gui_test::OnNextModal([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(files);
    files->setDirectory(folder);  // somewhere else than it started
    if (save) {
      files->selectFile(QDir(folder).filePath("chosen.png"));
      static_cast<QDialog*>(files)->accept();  // as its Save button does
    } else {
      files->reject();
    }
  });
  return review::AskSavePath(nullptr, {"Save Picture As", QDir::temp().filePath("page.png"),
                                       "PNG images (*.png)", "png", "dlgSavePicture", {}});
}

}  // namespace

class SaveDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { RemoveSettings(); }
  void cleanup() { RemoveSettings(); }

  void LeavesNoSettingsWhereThereWereNone() {
    QTemporaryDir folder;
    QVERIFY(!SettingsExist());
    QCOMPARE(QDir::cleanPath(Ask(folder.path(), true)),
             QDir::cleanPath(QDir(folder.path()).filePath("chosen.png")));
    QVERIFY2(!SettingsExist(), "the dialog's settings were left behind");
    QVERIFY(Ask(folder.path(), false).isEmpty());
    QVERIFY2(!SettingsExist(), "a cancelled dialog left its settings behind");
  }

  void PutsBackTheSettingsItFound() {
    {
      QSettings settings(QSettings::UserScope, "QtProject");
      settings.setValue("FileDialog/lastVisited", "file:///somewhere/else");
      settings.setValue("FileDialog/viewMode", "Detail");
      settings.setValue("Other/kept", 7);
    }
    const QVariantMap before = DialogSettings();
    QTemporaryDir folder;
    QVERIFY(!Ask(folder.path(), true).isEmpty());
    QCOMPARE(DialogSettings(), before);
    QCOMPARE(QSettings(QSettings::UserScope, "QtProject").value("Other/kept").toInt(), 7);
  }
};

int main(int argc, char** argv) {
#ifdef _WIN32
  // Windows' own dialog cannot be driven from here; Qt's saves its settings
  // in the same way.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#else
  // Before anything reads the settings' paths, which Qt keeps once found.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
#endif
  QApplication app(argc, argv);
  SaveDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "save_dialog_test.moc"
