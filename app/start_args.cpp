/*
 * Turns the arguments into an action with a path or an error text, and supplies the help and
 * version texts. A first pass seeks help and version ahead of "--", so "-x --help" still gives
 * help. A second pass stops at the first error or keeps the single path.
 */
#include "app/start_args.h"

#include <algorithm>

#include "settings/settings.h"

StartArgs ParseStartArgs(const std::vector<std::string>& args) {
  StartArgs start;
  const auto options_end = std::find(args.begin(), args.end(), "--");
  for (auto it = args.begin(); it != options_end; ++it) {
    if (*it == "--help" || *it == "-h") return {StartArgs::Action::kHelp, {}, {}};
    if (*it == "--version") return {StartArgs::Action::kVersion, {}, {}};
  }
  for (auto it = args.begin(); it != args.end(); ++it) {
    // A lone "-" counts as a path, and so does "-a.kpx" after "--".
    const bool option = it < options_end && it->size() > 1 && it->front() == '-';
    // Skips just the first "--"; a second one is taken as a path.
    if (it == options_end) continue;
    if (option) return {StartArgs::Action::kError, {}, "unknown option " + *it};
    if (!start.path.empty()) return {StartArgs::Action::kError, {}, "more than one file or folder"};
    start.path = *it;
  }
  return start;
}

std::string StartUsage() {
  return "Usage: kpxrepair [FILE | FOLDER]\n"
         "Inspects and repairs the button pages of QT-6258 layout files (*.kpx).\n"
         "\n"
         "  FILE       open the main window in FILE's folder, with FILE chosen\n"
         "  FOLDER     open the main window in FOLDER\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n";
}

std::string VersionLine() { return "kpxrepair " + std::string(settings::VersionText) + "\n"; }
