// A page whose repair an index refused: the file's indexes rebuilt from its
// rows (layoutfile/index_rebuild.h), after which the repair is tried again.
#pragma once

#include <functional>
#include <string>

#include "inspection/global.h"
#include "review/logic/repair_outcome.h"

namespace review {

// Whether the refusal is one that a rebuild of the file's indexes mends.
bool RebuildMends(const RepairOutcome& outcome);

struct IndexHealOutcome {
  bool rebuilt = false;  // false: refused, nothing written
  int error_number = 0;
  std::string text;  // what was rebuilt, or why not
};
using IndexHealFn = std::function<IndexHealOutcome()>;

// Rebuilds every index of the open file that does not match its rows or
// maps, in one commit.
IndexHealOutcome RebuildFileIndexes(inspection::LayoutFile& file);
// The same for the file under inspection.
IndexHealOutcome RebuildCurrentFileIndexes();

}  // namespace review
