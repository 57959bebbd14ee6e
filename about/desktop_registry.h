// Where there is no Windows registry, the one entry the About window asks
// for (the System Information program's path) is answered with the first
// known system-information program found on PATH.
#pragma once

#include <QStringList>

#include "about/registry.h"

namespace about {

class DesktopRegistry : public Registry {
 public:
  // `programs` in order of preference; `search_path` empty means PATH.
  explicit DesktopRegistry(QStringList programs = DefaultPrograms(), QStringList search_path = {});

  static QStringList DefaultPrograms();

  std::optional<RegistryValue> QueryValue(uint32_t root, std::string_view key,
                                          std::string_view name) const override;

 private:
  QStringList programs_;
  QStringList search_path_;
};

}  // namespace about
