/*
 * Looks up a program's path, falls back to a folder plus a fixed file name, and starts the result
 * without arguments. StartSysInfo wraps TryStartSysInfo and turns a false result into a message
 * box, while PlatformSysInfoServices supplies the registry, starter and file check they work with.
 */
#include "about/sys_info.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>

#include "about/plain_file.h"
#include "ui/ui_text.h"
#ifdef _WIN32
#include "about/windows_registry.h"
#else
#include "about/desktop_registry.h"
#endif

namespace about {

bool TryStartSysInfo(const SysInfoServices& services) {
  // Every failure, thrown or returned, ends in the same message.
  try {
    std::string path;
    // A value that is neither text nor a 32-bit number returns true and leaves `path` empty, so
    // the fallback is skipped and the empty check below ends the attempt.
    if (!GetKeyValue(*services.registry, kHKeyLocalMachine, kSysInfoPathKey, kSysInfoPathValue,
                     path)) {
      if (!GetKeyValue(*services.registry, kHKeyLocalMachine, kSysInfoDirKey, kSysInfoDirValue,
                       path)) {
        return false;
      }
      path += kSysInfoProgram;
      if (!services.is_plain_file(QString::fromLocal8Bit(path))) return false;
    }
    // An empty command line starts nothing.
    if (path.empty()) return false;
    return services.starter->Start(QString::fromLocal8Bit(path), {});
  } catch (const std::exception&) {
    return false;
  }
}

void StartSysInfo(const SysInfoServices& services, QWidget* parent) {
  if (TryStartSysInfo(services)) return;
  // Like every box that reports a failure, with the error icon.
  QMessageBox box(QMessageBox::Critical, ui::ProgramTitle(), ui::DisplayText(QCoreApplication::translate("SysInfo", kSysInfoUnavailable.data())),
                  QMessageBox::Ok, parent);
  box.setObjectName("msgSysInfo");
  box.exec();
}

SysInfoServices PlatformSysInfoServices() {
#ifdef _WIN32
  static const WindowsRegistry registry;
#else
  static const DesktopRegistry registry;
#endif
  // Static, like the registry, because the returned struct only points to them.
  static DetachedProgramStarter starter;
  return SysInfoServices{&registry, &starter, &IsPlainFile};
}

}  // namespace about
