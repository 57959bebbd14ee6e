// kpxcheck repair FILE... [--dry-run]: inspects each file and repairs every
// page with findings, as Repair in the layout view would, page by page.
#pragma once

#include <ostream>

#include "cli/commands.h"

namespace kpxcheck {

// --dry-run repairs as the real run does, with every write kept in memory
// instead of reaching the file: it reports what would be written and meets
// the refusals the real run would, with the real run's exit status.
int RunRepair(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kpxcheck
