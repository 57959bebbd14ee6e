// An InspectionUi that records every call, and can act while a page is on
// view (press Repair, or abandon).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "inspection/inspection_ui.h"
#include "review/logic/repair_outcome.h"

namespace inspection::testing {

struct ShownPage {
  std::string page;
  std::string invalid;
  std::string duplicate;
  bool file_open = false;  // the layout file was open during the call
};

class FakeUi : public InspectionUi {
 public:
  using OnPage = std::function<PageOutcome(const ShownPage&)>;

  explicit FakeUi(OnPage on_page = nullptr) : on_page_(std::move(on_page)) {}

  PageOutcome ShowPageLayout(const std::string& page, const std::string& invalid_keys,
                             const std::string& duplicate_keys) override;
  void ShowRolledBack(const std::string& path) override {
    rolled_back.push_back(path + (pages.empty() ? " (before any page)" : ""));
  }
  void InspectOnly(const std::string& why) override {
    inspect_only.push_back(why + (pages.empty() ? " (before any page)" : ""));
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowError(int number, const std::string& text) override { errors.push_back({number, text}); }
  void FaultyPagesCounted(size_t count) override { counted.push_back({count, pages.size()}); }

  struct ShownError {
    int number;
    std::string text;
  };
  std::vector<ShownPage> pages;
  std::vector<std::string> messages;
  std::vector<std::string> rolled_back;
  std::vector<std::string> inspect_only;
  std::vector<ShownError> errors;
  struct Counted {
    size_t count;
    size_t pages_shown_before;
  };
  std::vector<Counted> counted;

 private:
  OnPage on_page_;
};

// Presses Repair on every page shown: draws it (which sets up the free
// slots) and repairs it; an error abandons the run, as the view does.
class RepairingUi : public FakeUi {
 public:
  RepairingUi();
  std::vector<review::RepairOutcome> outcomes;
};

}  // namespace inspection::testing
