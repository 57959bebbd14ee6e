// Which buttons of a layout are findings: a key outside 7..35 (unless the
// button is PRE_VIEW.BTN or has no name) or a key that two buttons of one
// page carry. Reserved pages (MAIN..., CONTROL) are never inspected. Page
// and button names compare without regard to case.
#pragma once

#include <map>
#include <string>

#include "tools/mklayout/description.h"

namespace mklayout::testing {

struct PageFindings {
  int invalid = 0;     // buttons with a key outside 7..35
  int duplicate = 0;   // buttons whose key another button of the page has
  int faulty = 0;      // buttons that are either
  int free_slots = 0;  // odd keys 7..35 not held by a button that is not faulty
};

// By lower-cased page name; reserved pages are left out. Columns are found
// by name in `buttons`.
std::map<std::string, PageFindings> FindingsByPage(const TableSpec& buttons);

}  // namespace mklayout::testing
