// The repair of one page: every button whose key is in the page's combined
// key list gets the lowest free odd key slot, rows in ascending old key.
// All or nothing: a page on which some button finds no slot is left as it
// is, and the new keys of a repairable page go to the file in one batch.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "inspection/global.h"
#include "layoutfile/key_writer.h"
#include "layoutfile/queries/layout_queries.h"
#include "review/logic/key_slots.h"
#include "review/logic/review_state.h"
#include "review/logic/repair_outcome.h"

namespace review {

struct RepairPlan {
  std::vector<layoutfile::KeyChange> changes;
  std::vector<RepairChange> details;  // same order as `changes`
  size_t unplaced = 0;                // rows that found no free slot
  size_t selected = 0;                // rows to re-key
  size_t free_slots = 0;              // free odd slots before the repair
  KeySlotTable slots_after;           // the slots once the plan is written

  bool complete() const { return unplaced == 0; }
};

// Works the walk out without writing: each selected row once, in ascending
// old key, takes the lowest free odd slot. A page with more selected rows
// than free slots cannot be complete, whatever its rows hold now: they are
// not read, and the plan lists no changes. Throws layoutfile::Error.
RepairPlan PlanRepair(layoutfile::LayoutQueries& queries, const std::string& page,
                      const std::string& combined_keys, const KeySlotTable& slots);

// Why a page cannot be repaired, for the screen: how many buttons needed a
// new key and how many free key slots there were.
std::string UnrepairableReason(size_t faulty_buttons, size_t free_slots);

// Plans and, if every row found a slot, writes the page. Clears the slots
// it hands out. Engine errors come back as kError; nothing of the page is
// written then, unless the error came after its change was in the file
// for good (Pager::last_failure_kept_change): then `changes` lists it. The
// text leaves it to the caller to say what its run had written before
// (written_before.h).
RepairOutcome RepairPage(inspection::LayoutFile& file, const std::string& page,
                         const std::string& combined_keys, KeySlotTable& slots);

// The repair of the page under review (Repair in the layout view): the
// findings of Global, the shared review state, the open layout file.
RepairOutcome RepairCurrentPage();
// The combined key list of the page under review.
std::string CurrentCombinedKeyList();

}  // namespace review
