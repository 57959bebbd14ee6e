// kpxcheck reindex: rebuild from the rows every index that check finds out
// of step with them or with its usage maps.
#pragma once

#include <ostream>

#include "cli/commands.h"

namespace kpxcheck {

// Exit status 0 every index consistent afterwards (rebuilt, or nothing to
// do), 1 problems remain that a rebuild does not mend, 2 error.
int RunReindex(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kpxcheck
