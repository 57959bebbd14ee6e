// The Windows registry through advapi32, read-only.
#pragma once

#ifdef _WIN32
#include "about/registry.h"

namespace about {

class WindowsRegistry : public Registry {
 public:
  std::optional<RegistryValue> QueryValue(uint32_t root, std::string_view key,
                                          std::string_view name) const override;
};

}  // namespace about
#endif
