// Whether a program could write a file at a path, found out before any
// other work so that a run does not fail at its very end.
#pragma once

#include <string>

namespace kpxcheck {

// Empty when a file can be made at `path`: its folder exists, `path` is no
// folder, and a new file can be created beside it (a probe, created and
// removed at once; nothing is left behind either way). Otherwise why not,
// as a phrase for "cannot write ...: <why>".
std::string WhyNotWritable(const std::string& path);

}  // namespace kpxcheck
