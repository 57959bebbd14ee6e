// Usage maps: rows that list the pages a table or index owns.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mklayout/page_file.h"

namespace mklayout {

// The map row for `pages` (ascending). The inline form is used while the
// pages fit its bitmap; beyond that a reference map whose bitmap pages are
// allocated in `file`.
Bytes BuildUsageMap(PageFile& file, const std::vector<uint32_t>& pages);

}  // namespace mklayout
