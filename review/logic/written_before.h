// What a run of page repairs had written when an error ended it, said after
// the error's own text: the engine's texts speak of the one change that
// failed, and a run of many changes must say what the run left in the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "review/logic/repair_outcome.h"

namespace review {

struct WrittenSoFar {
  size_t pages = 0;   // pages whose repair went to the file
  size_t rekeys = 0;  // buttons on them whose key changed

  // One page's repair, written; a page with no changes wrote nothing.
  void Add(const std::vector<RepairChange>& changes);
};

// "The file was not changed." when nothing was written; else how many
// pages and re-keys were. `predicted`: a dry run's, worded as what the real
// run would leave.
std::string WrittenBeforeError(const WrittenSoFar& written, bool predicted);

}  // namespace review
