// kpxcheck check: is every index of the file consistent with its rows, and
// are the usage maps consistent with the index trees and with each other?
#pragma once

#include <ostream>

#include "cli/commands.h"

namespace kpxcheck {

// Exit status 0 every index healthy, 1 problems found, 2 error.
int RunCheck(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kpxcheck
