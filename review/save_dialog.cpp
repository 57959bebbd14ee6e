#include "review/save_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <utility>
#include <vector>

#include "review/output_dialog.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace review {
namespace {

constexpr char kOrganization[] = "QtProject";
constexpr char kGroup[] = "FileDialog";

#ifndef _WIN32
QString SettingsFile() { return QSettings(QSettings::UserScope, kOrganization).fileName(); }
#endif

// The file dialog's settings as they were when it was made, put back when
// it is gone: values it changed are restored, values and storage it added
// are removed.
class DialogSettingsKeeper {
 public:
  DialogSettingsKeeper() {
    // Looked for before any QSettings is made: one may make its storage.
#ifdef _WIN32
    HKEY key = nullptr;
    existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ, &key) ==
               ERROR_SUCCESS;
    if (key) RegCloseKey(key);
#else
    existed_ = QFile::exists(SettingsFile());
#endif
    if (!existed_) return;
    QSettings settings(QSettings::UserScope, kOrganization);
    settings.beginGroup(kGroup);
    for (const QString& name : settings.allKeys()) before_.emplace_back(name, settings.value(name));
  }
  DialogSettingsKeeper(const DialogSettingsKeeper&) = delete;
  DialogSettingsKeeper& operator=(const DialogSettingsKeeper&) = delete;

  ~DialogSettingsKeeper() {
    if (!existed_) {
#ifdef _WIN32
      RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QtProject");
#else
      QFile::remove(SettingsFile());
#endif
      return;
    }
    QSettings settings(QSettings::UserScope, kOrganization);
    settings.remove(kGroup);
    settings.beginGroup(kGroup);
    for (const auto& [name, value] : before_) settings.setValue(name, value);
  }

 private:
  bool existed_ = false;
  std::vector<std::pair<QString, QVariant>> before_;
};

}  // namespace

QString AskSavePath(QWidget* parent, const SaveQuestion& question) {
  DialogSettingsKeeper keeper;  // made first, so gone after the dialog
  const QFileInfo start(question.start_path);
  auto open_files = question.open_files ? question.open_files : [] { return QStringList(); };
  OutputFileDialog dialog(parent, question.title, start.absolutePath(), question.filter,
                          std::move(open_files));
  dialog.setObjectName(question.object_name);
  dialog.setDefaultSuffix(question.suffix);
  dialog.selectFile(start.fileName());
  return dialog.Choose();
}

}  // namespace review
