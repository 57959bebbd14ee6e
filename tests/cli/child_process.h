// kpxcheck started in the background without a shell (POSIX), its output
// read once it ends: pipes, standard error on a pseudo-terminal, or both
// streams on the same one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace inspection::testing {

// Where the child's output goes: pipes, standard error on a pseudo-terminal,
// or both streams on the same one (what the user at a terminal sees; it all
// ends up in `err`).
enum class Terminal { kNone, kStderr, kBoth };

class ChildProcess {
 public:
  // Starts `program` with `args`, its streams as `terminal` says. `env`
  // entries ("NAME=value") are set in the child only.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               Terminal terminal = Terminal::kNone, const std::vector<std::string>& env = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int number) const;
  // Reads both streams to their end into `out` and `err` and waits; the
  // exit status, or -1 when the child did not exit normally.
  int Finish();

  std::string out, err;

 private:
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};  // its standard output and error, our ends
};

}  // namespace inspection::testing
