/*
 * Records each page shown, noting whether the layout file was open at that moment, and then lets
 * the callback choose the outcome; without a callback the page counts as closed. RepairingUi
 * supplies one that repairs the page and keeps each outcome.
 */
#include "fake_ui.h"

#include "inspection/global.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_repair.h"

namespace inspection::testing {

PageOutcome FakeUi::ShowPageLayout(const std::string& page, const std::string& invalid_keys,
                                   const std::string& duplicate_keys) {
  pages.push_back({page, invalid_keys, duplicate_keys, Global.LayoutDatabase.IsOpen()});
  return on_page_ ? on_page_(pages.back()) : PageOutcome::kClosed;
}

RepairingUi::RepairingUi()
    : FakeUi([this](const ShownPage& shown) {
        // Runs only when a page is shown, by which time outcomes, built after the base class,
        // exists.
        review::PreparePageLayout(shown.page, shown.invalid, shown.duplicate);
        outcomes.push_back(review::RepairCurrentPage());
        return outcomes.back().status == review::RepairOutcome::Status::kError
                   ? PageOutcome::kAbandon
                   : PageOutcome::kClosed;
      }) {}

}  // namespace inspection::testing
