// Hands `kpxcheck render ...` to kpxcheck-render, the drawing program
// installed beside kpxcheck.
#pragma once

#include <ostream>

namespace kpxcheck {

// Replaces this process with kpxcheck-render and the same arguments; returns
// only on failure, with the exit status to use.
int LaunchRenderer(int argc, char** argv, std::ostream& err);

}  // namespace kpxcheck
