// A Windows program started by a test, its standard input on a pipe of ours
// and its standard output and error together on another, read line by line
// or to the end. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace windows_test {

class Child {
 public:
  // Starts `program` with `args` (UTF-8); started() says whether it ran.
  Child(const std::string& program, const std::vector<std::string>& args);
  // Ends its input and waits for it; one that is still running after that
  // is ended, so that a failing test leaves no process behind.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return process_ != nullptr; }
  void Send(const std::string& text);
  void CloseInput();
  // The next line of its output without the line end; empty at the end.
  std::string ReadLine();
  // The rest of its output, then its exit status (-1 when it did not start).
  std::string ReadToEnd();
  int Wait();

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;   // our end of its standard input
  HANDLE output_ = nullptr;  // our end of its standard output and error
};

struct Run {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs `program` with `args` and its input closed, to its end.
Run RunToEnd(const std::string& program, const std::vector<std::string>& args);

}  // namespace windows_test
