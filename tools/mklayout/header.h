// Page 0: the obfuscated database header with key and password.
#pragma once

#include "tools/mklayout/description.h"
#include "tools/mklayout/page_file.h"

namespace mklayout {

void WriteHeaderPage(PageFile& file, const DatabaseSpec& spec);

}  // namespace mklayout
