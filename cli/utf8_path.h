// Paths to and from the UTF-8 text the engine and the output take. A path
// made from a plain std::string, or turned back into one, goes through the
// ANSI code page on Windows, which has no letter for most names; through
// char8_t it is UTF-8 everywhere (on Linux the same bytes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kpxcheck {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kpxcheck
