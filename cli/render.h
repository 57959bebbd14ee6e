// kpxcheck render: a page drawn as the layout view draws it, into a PNG.
#pragma once

#include <ostream>
#include <string>

#include "cli/commands.h"

namespace kpxcheck {

// args: FILE PAGE; `output` is the PNG to write.
int RunRender(const Options& options, const std::string& output, std::ostream& out,
              std::ostream& err);

}  // namespace kpxcheck
