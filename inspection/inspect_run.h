// The inspection run: every ordinary page of a layout file, its findings,
// the layout view for each faulty page, and the closing message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "inspection/inspection_ui.h"
#include "layoutfile/os/file_system.h"
#include "layoutfile/pager/jet_format.h"
#include "settings/settings.h"

namespace inspection {

inline constexpr std::string_view kNoErrorsFound = "No errors found in file: ";
inline constexpr std::string_view kAfterPath = ".  ";
inline constexpr std::string_view kInspectionComplete = "Inspection complete.";
// In place of kInspectionComplete when the user stopped the run on a page.
inline constexpr std::string_view kInspectionStopped =
    "Inspection stopped by the user before the last page.";

struct InspectOptions {
  std::string password = std::string(settings::DatabasePassword);
  // Open read-only from the start (kpxcheck inspect).
  bool read_only = false;
  // Open as for writing, but keep every write in memory (kpxcheck repair
  // --dry-run): the run meets every refusal a real one would, and the file
  // is not changed (layoutfile::OpenOptions::dry_run).
  bool dry_run = false;
  // Count the pages with findings before the first is shown, for a screen
  // that tells "page n of m". Every page's findings are then collected
  // before the first is shown.
  bool count_faulty_pages = false;
  // Where the file is read and written (layoutfile::OpenOptions::file_system).
  layoutfile::FileSystem* file_system = nullptr;
};

// How a run ended, for callers that go on afterwards.
struct RunSummary {
  bool completed = false;     // reached the closing message
  bool had_findings = false;  // some page was shown
  bool stopped = false;       // the user stopped it before the last page
  std::optional<layoutfile::JetVersion> format;
};

// Runs the whole inspection of `path` and closes the file. An engine error
// is shown through `ui` and ends the run; it does not escape.
RunSummary InspectLayoutFile(const std::string& path, InspectionUi& ui,
                             const InspectOptions& options = {});

// What an open that undid an interrupted change tells the user.
std::string RolledBackMessage(const std::string& path);

// The closing message of a run; one the user stopped does not call itself
// complete.
std::string FinalMessage(const std::string& path, bool had_findings, bool stopped = false);

}  // namespace inspection
