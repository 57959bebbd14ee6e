// The desktop program's command line: an optional file or folder to open,
// --help and --version. Plain C++, so that help and version are answered
// before any window system is reached.
#pragma once

#include <string>
#include <vector>

struct StartArgs {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  std::string path;   // the file or folder to open; empty for none
  std::string error;  // for kError: what is wrong
};

// `args` without the program's name. --help (-h) and --version win over
// anything else; "--" ends the options.
StartArgs ParseStartArgs(const std::vector<std::string>& args);

// The text --help prints.
std::string StartUsage();
// The line --version prints: "kpxrepair 0.9.9".
std::string VersionLine();
