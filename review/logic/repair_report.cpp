#include "review/logic/repair_report.h"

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
  return lines;
}

std::string NewKeyText(const RepairChange& change) {
  return change.key_changed() ? std::to_string(change.new_key) : "kept";
}

std::string ButtonLabel(const RepairChange& change) {
  std::string label = change.button.empty() ? "(no name)" : change.button;
  label += "\nKey: " + std::to_string(change.new_key);
  if (!change.key_changed()) label += " (kept)";
  return label;
}

}  // namespace review
