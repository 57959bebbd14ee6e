/*
 * Joins folder and file; filelist_path only decides whether a separator goes between, the text
 * itself comes from dir.
 */
#include "inspection/layout_path.h"

namespace inspection {

std::string ComposeLayoutPath(std::string_view dir, std::string_view filelist_path,
                              std::string_view file) {
  std::string path(dir);
  if (filelist_path.empty() || filelist_path.back() != kPathSeparator) path += kPathSeparator;
  path += file;
  return path;
}

}  // namespace inspection
