// The printable repair report as data: for every file of a run its path and
// page counts, and for every repaired page the drawing the layout view
// showed and the buttons the repair re-keyed. The desktop program and
// kpxcheck fill it; review/report_render.h draws it.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "review/logic/page_drawing.h"
#include "review/logic/repair_outcome.h"

namespace review {

struct ReportCounts {
  int inspected = 0;     // ordinary pages whose findings were collected
  int repaired = 0;
  int skipped = 0;       // shown but left as they were (Skip, close box)
  int unrepairable = 0;  // more faulty buttons than free key slots
};

struct ReportPage {
  std::string page;             // the page name
  PageDrawing drawing;          // as the layout view drew it, before the repair
  std::vector<RepairChange> changes;
};

// Why an unrepairable page could not be repaired, wherever it is told.
inline constexpr const char* kUnrepairableReason = "more faulty buttons than free key slots";

// A faulty page the run left with its faults: the technician must still
// see to it, so the first section names it.
struct LeftPage {
  enum class Why {
    kUnrepairable,  // more faulty buttons than free key slots
    kSkipped,       // shown and left as it was
    kNotRepaired,   // reached, but the run ended at an error before it was repaired
  };
  std::string page;       // the page name
  std::string invalid;    // key lists, as the run showed them
  std::string duplicate;
  Why why = Why::kSkipped;
  size_t faulty_buttons = 0;  // kUnrepairable: buttons to re-key
  size_t free_slots = 0;      // kUnrepairable: free key slots for them
};

struct ReportFile {
  std::string path;
  ReportCounts counts;
  std::vector<ReportPage> pages;  // the repaired pages, in inspection order
  std::string error;              // the error that ended the run early, if any
  bool stopped = false;           // the user stopped the run before the last page
  std::vector<LeftPage> left{};   // faulty pages left as they were, in inspection order
};

struct RepairReport {
  std::string made;  // date and time, ReportTime()
  std::vector<ReportFile> files;
};

// Makes the report on demand, e.g. of every page repaired so far.
using ReportFn = std::function<RepairReport()>;

// Local date and time as "YYYY-MM-DD HH:MM", the same in every locale.
std::string ReportTime(std::time_t when);

// The first section's lines for one file, after its path.
std::vector<std::string> SummaryLines(const ReportFile& file);

// The first section's lines for one page left as it was: its caption and
// why, then its faulty keys.
std::vector<std::string> LeftPageLines(const LeftPage& page);

// The advice that closes the first section: what to re-learn and where the
// following sheets show it, or that nothing needs re-learning.
std::string ReportAdvice(const RepairReport& report);

// The new-key column of a change: the new key, or "kept" for a duplicate
// that got its own slot back.
std::string NewKeyText(const RepairChange& change);

// The label drawn inside a re-keyed button: its name, then its key.
std::string ButtonLabel(const RepairChange& change);

}  // namespace review
