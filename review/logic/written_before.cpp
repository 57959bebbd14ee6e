/*
 * Tallies what a run has written and words the tally for an error message; Add is meant to be
 * called once per written page, since each call with changes counts as a page.
 */
#include "review/logic/written_before.h"

#include <algorithm>

namespace review {

void WrittenSoFar::Add(const std::vector<RepairChange>& changes) {
  if (changes.empty()) return;
  ++pages;
  // Changes 7 to 9 and 11 to 11 add one page but only one re-key, so a page can count with no
  // re-keys at all.
  rekeys += static_cast<size_t>(std::count_if(changes.begin(), changes.end(),
                                              [](const RepairChange& c) { return c.key_changed(); }));
}

std::string WrittenBeforeError(const WrittenSoFar& written, bool predicted) {
  if (written.pages == 0) {
    return predicted ? "The file would not be changed." : "The file was not changed.";
  }
  const bool one = written.pages == 1;
  // One page with two re-keys, not predicted, starts "1 page repaired before this error is written
  // (2 buttons re-keyed)".
  std::string text = std::to_string(written.pages) + (one ? " page" : " pages") +
                     " repaired before this error " +
                     (predicted ? "would be" : (one ? "is" : "are")) + " written (" +
                     std::to_string(written.rekeys) +
                     (written.rekeys == 1 ? " button" : " buttons") + " re-keyed); nothing else " +
                     "in the file " + (predicted ? "would be" : "was") + " changed.";
  return text;
}

}  // namespace review
