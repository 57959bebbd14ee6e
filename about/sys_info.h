// Finding and starting the operating system's System Information program.
#pragma once

#include <QtGlobal>
#include <QString>
#include <functional>
#include <string_view>

#include "about/program_starter.h"
#include "about/registry.h"

class QWidget;

namespace about {

// Lookup 1: the program's full path.
inline constexpr std::string_view kSysInfoPathKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr std::string_view kSysInfoPathValue = "PATH";
// Lookup 2: the folder that holds the program.
inline constexpr std::string_view kSysInfoDirKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr std::string_view kSysInfoDirValue = "MSINFO";
inline constexpr std::string_view kSysInfoProgram = "\\MSINFO32.EXE";

inline constexpr std::string_view kSysInfoUnavailable =
    QT_TRANSLATE_NOOP("SysInfo", "System Information Is Unavailable At This Time");

// What the lookup needs from the platform.
struct SysInfoServices {
  const Registry* registry = nullptr;
  ProgramStarter* starter = nullptr;
  std::function<bool(const QString& path)> is_plain_file;
};

// Looks the program up and starts it; false if any step failed.
bool TryStartSysInfo(const SysInfoServices& services);

// TryStartSysInfo, and on failure the "unavailable" message box.
void StartSysInfo(const SysInfoServices& services, QWidget* parent);

// The services of this platform, for the lifetime of the program.
SysInfoServices PlatformSysInfoServices();

}  // namespace about
