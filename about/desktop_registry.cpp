/*
 * Answers a registry query by trying a list of programs in order and returning the first one found
 * as a text value. Nothing is cached: each accepted query searches again, so a program installed
 * meanwhile is found.
 */
#include "about/desktop_registry.h"

#include <QStandardPaths>

#include "about/sys_info.h"

namespace about {

DesktopRegistry::DesktopRegistry(QStringList programs, QStringList search_path)
    : programs_(std::move(programs)), search_path_(std::move(search_path)) {}

QStringList DesktopRegistry::DefaultPrograms() {
  // System profilers first; the desktops' system monitors are next best.
  return {"hardinfo",  "kinfocenter",         "gnome-system-monitor", "plasma-systemmonitor",
          "ksysguard", "mate-system-monitor", "xfce4-taskmanager",    "lxtask"};
}

std::optional<RegistryValue> DesktopRegistry::QueryValue(uint32_t root, std::string_view key,
                                                         std::string_view name) const {
  // The folder lookup in TryStartSysInfo gets nothing here, so the Windows program name is not
  // appended to a path.
  if (root != kHKeyLocalMachine || key != kSysInfoPathKey || name != kSysInfoPathValue) {
    return std::nullopt;
  }
  for (const QString& program : programs_) {
    const QString found = QStandardPaths::findExecutable(program, search_path_);
    if (found.isEmpty()) continue;
    // In the local encoding, because TryStartSysInfo decodes the path with fromLocal8Bit.
    const QByteArray bytes = found.toLocal8Bit();
    RegistryValue value{kRegSz, std::vector<uint8_t>(bytes.begin(), bytes.end())};
    value.data.push_back(0);  // stored with its final 0, as the registry does
    return value;
  }
  return std::nullopt;
}

}  // namespace about
