/*
 * Words the results of a repair run for its printed report. SummaryLines and LeftPageLines each
 * turn one record into lines of text, while ReportAdvice walks the whole report to choose its
 * closing text. NewKeyText and ButtonLabel word a single change, and like the advice they rely on
 * RepairChange::key_changed() to tell a new key from a kept one. Nothing is stored between calls,
 * so they can be made in any order.
 */
#include "review/logic/repair_report.h"

#include <cctype>

#include "review/logic/button_name.h"
#include "review/logic/page_name.h"

namespace review {

std::string ReportTime(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  // One thread only, so the shared result of localtime is safe here.
  if (const std::tm* t = std::localtime(&when)) local = *t;
#else
  localtime_r(&when, &local);
#endif
  char text[32];
  // The usual 16 characters and the terminator fit in 32 bytes. On a result of 0 the content of
  // the buffer is unspecified, so it must not be returned.
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return text;
}

std::vector<std::string> SummaryLines(const ReportFile& file) {
  const ReportCounts& c = file.counts;
  std::vector<std::string> lines = {
      "Pages inspected: " + std::to_string(c.inspected),
      "Pages repaired: " + std::to_string(c.repaired),
      "Pages skipped: " + std::to_string(c.skipped),
      "Pages unrepairable: " + std::to_string(c.unrepairable),
  };
  if (!file.error.empty()) lines.push_back("Stopped early: " + file.error);
  if (file.stopped) lines.push_back("Stopped by the user before the last page.");
  return lines;
}

std::vector<std::string> LeftPageLines(const LeftPage& page) {
  std::string state, why;
  switch (page.why) {
    case LeftPage::Why::kUnrepairable:
      state = "unrepairable";
      why = std::string(kUnrepairableReason) + ": " + std::to_string(page.faulty_buttons) +
            " faulty, " + std::to_string(page.free_slots) + " free.";
      // The shared reason starts in lower case but opens a sentence here: 5 faulty and 3 free give
      // "More faulty buttons than free key slots: 5 faulty, 3 free." The inner cast matters
      // because toupper is undefined for negative char values.
      why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
      break;
    case LeftPage::Why::kSkipped:
      state = "skipped";
      why = "Left as it was.";
      break;
    case LeftPage::Why::kNotRepaired:
      state = "not repaired";
      why = "The run ended at the error above before its repair was written.";
      break;
  }
  // "0,36,50" as "0, 36, 50".
  const auto keys = [](const std::string& list) {
    if (list.empty()) return std::string("none");
    std::string out;
    for (char c : list) out += c == ',' ? std::string(", ") : std::string(1, c);
    return out;
  };
  return {LayoutCaption(page.page) + " (" + state + ")", why,
          "Invalid keys: " + keys(page.invalid) + "; duplicate keys: " + keys(page.duplicate)};
}

std::string ReportAdvice(const RepairReport& report) {
  bool any_page = false, any_new_key = false;
  for (const ReportFile& file : report.files) {
    for (const ReportPage& page : file.pages) {
      any_page = true;
      // One changed key in any file is enough for the re-learn advice; a change from 9 to 9 leaves
      // the flag as it was.
      for (const RepairChange& c : page.changes) any_new_key |= c.key_changed();
    }
  }
  // Tested before any_new_key, which is also false when there are no pages and would then pick the
  // text about kept keys.
  if (!any_page) return "No page was repaired, so there is no button to re-learn.";
  if (!any_new_key) {
    return "Every re-keyed button kept its key, so there is no button to re-learn. The "
           "following sheets show the repaired pages.";
  }
  return "Re-learn every button that has a new key on the device. The following sheets "
         "show where each one is; buttons marked \"kept\" keep their key.";
}

std::string NewKeyText(const RepairChange& change) {
  return change.key_changed() ? std::to_string(change.new_key) : "kept";
}

std::string ButtonLabel(const RepairChange& change) {
  std::string label = ShownButtonName(change.button);
  label += "\nKey: " + std::to_string(change.new_key);
  if (!change.key_changed()) label += " (kept)";
  return label;
}

}  // namespace review
