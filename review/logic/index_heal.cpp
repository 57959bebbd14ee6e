/*
 * Decides whether a failed repair can be mended by rebuilding the file's indexes, and carries out
 * that rebuild. A layout file error during the rebuild is caught and turned into an outcome, so
 * the caller reads the flag, number and text.
 */
#include "review/logic/index_heal.h"

#include "layoutfile/error.h"
#include "layoutfile/index_rebuild.h"

namespace review {

bool RebuildMends(const RepairOutcome& outcome) {
  // Goes by a marker inside the error text: a message that loses the marker no longer counts as
  // mendable.
  return outcome.status == RepairOutcome::Status::kError &&
         outcome.error_text.find(layoutfile::kRebuildMends) != std::string::npos;
}

IndexHealOutcome RebuildFileIndexes(inspection::LayoutFile& file) {
  IndexHealOutcome out;
  try {
    // Thrown inside the try so that this refusal takes the same way out as a failed rebuild.
    if (!file.IsOpen() || file.read_only) {
      throw layoutfile::Error(layoutfile::ErrorCode::kReadOnly,
                              "Cannot rebuild the indexes of '" + file.path +
                                  "': it is not open for writing. Nothing was written.");
    }
    const layoutfile::IndexRebuild heal = layoutfile::RebuildIndexes(*file.db);
    // Set before the empty check: finding nothing to rebuild still counts as success.
    out.rebuilt = true;
    if (heal.rebuilt.empty()) {
      out.text = "No index needed rebuilding.";
      return out;
    }
    out.text = heal.rebuilt.size() == 1 ? "Rebuilt 1 index of '" + file.path + "' from its rows:"
                                        : "Rebuilt " + std::to_string(heal.rebuilt.size()) +
                                              " indexes of '" + file.path + "' from its rows:";
    for (const layoutfile::RebuiltIndex& r : heal.rebuilt) {
      out.text += "\n'" + r.index + "' of table '" + r.table + "' (" + r.why + ")";
    }
    out.text += "\nThe rows were not changed.";
  } catch (const layoutfile::Error& e) {
    out.rebuilt = false;
    out.error_number = e.number();
    out.text = e.text();
  }
  return out;
}

IndexHealOutcome RebuildCurrentFileIndexes() {
  return RebuildFileIndexes(inspection::Global.LayoutDatabase);
}

}  // namespace review
