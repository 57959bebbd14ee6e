// Hands `kpxcheck render ...` to kpxcheck-render, the drawing program
// installed beside kpxcheck.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kpxcheck {

// Replaces this process with kpxcheck-render and the same arguments; returns
// only on failure, with the exit status to use.
int LaunchRenderer(int argc, char** argv, std::ostream& err);

// Runs kpxcheck-render with `args` and waits for it; returns its exit
// status, or kFailed when it cannot be started.
int RunRenderer(const std::vector<std::string>& args, std::ostream& err);

// Starts kpxcheck-render as a report needs it (its libraries, its drawing
// platform) and lets it end at once: kOk, or kFailed with the reason on
// `err`. Nothing is drawn or written.
int ProbeRenderer(std::ostream& err);

}  // namespace kpxcheck
