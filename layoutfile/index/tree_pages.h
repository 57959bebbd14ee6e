// The pages an index tree reaches, read from its node pages alone: what a
// writer must not hand out again, whatever the maps say.
#pragma once

#include <cstdint>
#include <vector>

#include "layoutfile/pager/pager.h"

namespace layoutfile {

// Adds to `out` the root and every page a node below it names (a child of
// an entry, or its tail), leaves included but not read. A page that is not
// a readable index page ends the descent there; nothing is thrown for it.
void AddTreePages(const Pager& pager, uint32_t root, std::vector<uint32_t>& out);

}  // namespace layoutfile
