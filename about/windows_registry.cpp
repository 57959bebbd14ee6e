#ifdef _WIN32
#include "about/windows_registry.h"

#include <windows.h>

namespace about {

std::optional<RegistryValue> WindowsRegistry::QueryValue(uint32_t root, std::string_view key,
                                                         std::string_view name) const {
  const std::string key_text(key);
  const std::string name_text(name);
  // The predefined handles are sign-extended on 64-bit Windows, so map the
  // one root we know instead of casting the number.
  if (root != kHKeyLocalMachine) return std::nullopt;
  HKEY handle = nullptr;
  // Reading is all this program does, so it asks for no more than KEY_READ.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_text.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<uint8_t> buffer(kValueBufferSize, 0);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size());
  const LONG rc = RegQueryValueExA(handle, name_text.c_str(), nullptr, &type, buffer.data(), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS || size > buffer.size()) return std::nullopt;
  buffer.resize(size);
  return RegistryValue{type, std::move(buffer)};
}

}  // namespace about
#endif
