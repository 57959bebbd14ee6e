// Full path of the layout file chosen in the main window.
#pragma once

#include <string>
#include <string_view>

namespace inspection {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `dir`, a separator unless `filelist_path` already ends with one, then
// `file`. At the root of a drive the folder path already ends with the
// separator, and doubling it would make a path the user never chose.
std::string ComposeLayoutPath(std::string_view dir, std::string_view filelist_path,
                              std::string_view file);

}  // namespace inspection
