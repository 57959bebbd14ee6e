/*
 * Settles whether an output may take a path by comparing file identities first and then looking at
 * the file's opening bytes; an empty result permits the write, and other text is the reason
 * against it.
 */
#include "layoutfile/pager/output_guard.h"

#include "layoutfile/error.h"
#include "layoutfile/os/output_file.h"
#include "layoutfile/pager/header.h"

namespace layoutfile {

std::string WhyNotOutput(const std::string& path, const std::vector<std::string>& open_files) {
  // Without an identity for the path the loop is skipped, so two missing identities never count as
  // a match.
  if (const auto target = output_file::IdentityOf(path)) {
    for (const std::string& open : open_files) {
      if (output_file::IdentityOf(open) != target) continue;
      return open == path ? "it is the layout file itself"
                          : "it is the layout file '" + open + "' under another name";
    }
  }
  std::optional<std::vector<uint8_t>> start;
  try {
    start = output_file::ReadStart(path, kDatabaseStartSize);
  } catch (const Error& e) {
    return "it exists and cannot be read to make sure that it is no database (" + e.text() + ")";
  }
  if (start && IsDatabaseStart(*start)) {
    return "it is a database (its first page says so), which an output never replaces";
  }
  return {};
}

}  // namespace layoutfile
