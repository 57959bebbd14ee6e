// Whether a program could write a file at a path, found out before any
// other work so that a run does not fail at its very end.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kpxcheck {

// Empty when a file can be made at `path`: its folder exists, `path` is no
// folder, and a new file can be created beside it (a probe, created and
// removed at once; nothing is left behind either way). Otherwise why not,
// as a phrase for "cannot write ...: <why>".
std::string WhyNotWritable(const std::string& path);

// kOk when `output` may be written by a run that has `open_files` open
// (layoutfile::WhyNotOutput); otherwise kFailed, having said on `err` that
// `output` cannot be written, why, and that nothing was written.
int CheckOutput(const std::string& output, const std::vector<std::string>& open_files,
                std::ostream& err);

}  // namespace kpxcheck
