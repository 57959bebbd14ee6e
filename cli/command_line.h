// kpxcheck's command line, read the GNU way: long options take their value
// after "=" or as the next argument (--jobs=4, --jobs 4), short ones may be
// bundled and take a value from the rest of the word (-rj4, -j4, -j 4),
// "--" ends the options, and an option a command does not take is refused.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "cli/commands.h"

namespace kpxcheck {

struct CommandLine {
  std::string command;  // empty: none given
  Options options;      // the password is left to the caller
  bool password_stdin = false;
  std::string output;    // render -o
  bool help = false;     // --help (or kpxcheck help COMMAND)
  bool version = false;  // --version
};

// The parsed command line, or nullopt after a message on `err` (exit 2).
std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::ostream& err);

// --password-stdin: the first line of `in`, without its line end.
std::string ReadPasswordLine(std::istream& in);

// The help of `command` (the whole program's for an empty one), as
// --help prints it; empty for a command that does not exist.
std::string HelpText(const std::string& command);

}  // namespace kpxcheck
