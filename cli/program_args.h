// The command line as UTF-8 text, the encoding the engine takes paths in.
#pragma once

#include <string>
#include <vector>

namespace kpxcheck {

class ProgramArgs {
 public:
  // On Windows the arguments come from the wide command line: `argv` holds
  // them in the ANSI code page, which turns every character outside it into
  // '?'; they are then read as a console program reads them there
  // (ConsoleArgs). Elsewhere `argv` is taken as it is.
  ProgramArgs(int argc, char** argv);
  ProgramArgs(const ProgramArgs&) = delete;
  ProgramArgs& operator=(const ProgramArgs&) = delete;

  int argc() const { return static_cast<int>(text_.size()); }
  // Null-terminated like main's argv; valid while this object lives.
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

}  // namespace kpxcheck
