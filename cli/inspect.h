// kpxcheck inspect FILE...: the findings of every page, as the inspection
// run collects them, without writing anything.
#pragma once

#include <ostream>

#include "cli/commands.h"

namespace kpxcheck {

int RunInspect(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kpxcheck
