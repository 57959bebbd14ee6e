// kpxcheck repair FILE... [--dry-run]: inspects each file and repairs every
// page with findings, as Repair in the layout view would, page by page.
#pragma once

#include <ostream>

#include "cli/commands.h"

namespace kpxcheck {

// --dry-run opens the files read-only and reports what would be written;
// its exit status is the one the real repair would give.
int RunRepair(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kpxcheck
