// What the inspection run needs from the screen: the layout view and
// message boxes. The desktop program shows windows; kpxcheck and the tests
// record the calls.
#pragma once

#include <cstddef>
#include <string>

namespace inspection {

enum class PageOutcome {
  kClosed,   // the view was closed (skipped, repaired or not); go on
  kAbandon,  // an error was shown while the page was on view; end the run
  kStop,     // the user stopped the run: go to the closing message now
};

class InspectionUi {
 public:
  virtual ~InspectionUi() = default;
  // Called once the file is open, when the open found a change to it that
  // was interrupted (a crash, a kill) and put the file back as it was
  // before that change; RolledBackMessage says so.
  virtual void ShowRolledBack(const std::string& /*path*/) {}
  // Called once the file is open: how many ordinary pages the run will
  // inspect, for a screen that shows how far it has come.
  virtual void PagesListed(size_t /*count*/) {}
  // Called once the file is open, when it had to be opened read-only
  // although writing was asked for: `why` is the refusal (the file is
  // read-only, or in use by someone). Pages are inspected and shown, but
  // no repair can be written in this run.
  virtual void InspectOnly(const std::string& /*why*/) {}
  // Called for every ordinary page once its findings are collected, before
  // ShowPageLayout for a faulty one; for counts such as the repair report's.
  virtual void PageInspected(const std::string& /*page*/) {}
  // With InspectOptions::count_faulty_pages, called once before the first
  // page: how many pages ShowPageLayout will be asked to show.
  virtual void FaultyPagesCounted(size_t /*count*/) {}
  // Shows one faulty page and returns when the user has closed the view.
  // The open file is in Global.LayoutDatabase meanwhile.
  virtual PageOutcome ShowPageLayout(const std::string& page, const std::string& invalid_keys,
                                     const std::string& duplicate_keys) = 0;
  // A message box with OK only; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // An error of the engine, by number and text.
  virtual void ShowError(int number, const std::string& text) = 0;
  // Called once, however the run ends, while the file is still open in
  // Global.LayoutDatabase, just before the run closes it: the last moment
  // to write what a caller held back. Must not throw.
  virtual void FileClosing() noexcept {}
};

}  // namespace inspection
