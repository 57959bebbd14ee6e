/*
 * Runs a program with its standard streams on two anonymous pipes, so that a test can talk to it.
 * The constructor makes the pipes, starts the process and drops the child's ends; the other
 * methods work on the three handles that remain. A null handle marks a part that is missing or
 * closed, and each method checks for it. Callers should read the output to its end before Wait,
 * because a child blocked on a full pipe does not exit.
 */
#include "child.h"

#include "layoutfile/os/windows_text.h"

namespace windows_test {
namespace {

// A pipe whose `child_end` the child inherits and whose other end stays ours.
bool Pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  // Both ends were created inheritable. If the child also inherited our write end, it would hold
  // its own input open and never see it end.
  SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args) {
  HANDLE child_in = nullptr, child_out = nullptr;
  if (!Pipe(child_in, input_, true)) return;
  if (!Pipe(output_, child_out, false)) {
    CloseHandle(child_in);
    return;
  }
  std::wstring line;
  layoutfile::AppendQuotedArgument(line, layoutfile::Widen(program));
  for (const std::string& a : args) layoutfile::AppendQuotedArgument(line, layoutfile::Widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = child_out;
  PROCESS_INFORMATION info{};
  // With no application name given, Windows takes the program from the first quoted argument. The
  // call may modify the command line, so it needs a writable buffer.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &info)) {
    process_ = info.hProcess;
    CloseHandle(info.hThread);
  }
  // Only the child holds these now: its end closes the pipe.
  CloseHandle(child_in);
  CloseHandle(child_out);
}

Child::~Child() {
  CloseInput();
  if (process_ != nullptr) {
    if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      // Termination is asynchronous, so wait until the process is really gone.
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
  if (output_ != nullptr) CloseHandle(output_);
}

void Child::Send(const std::string& text) {
  DWORD n = 0;
  if (input_ != nullptr) WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void Child::CloseInput() {
  if (input_ != nullptr) CloseHandle(input_);
  // Cleared so that the destructor's own call does not close the handle twice.
  input_ = nullptr;
}

std::string Child::ReadLine() {
  std::string line;
  char c = 0;
  DWORD n = 0;
  // Reading one byte at a time leaves everything after the newline in the pipe for the next call.
  while (output_ != nullptr && ReadFile(output_, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
    if (c != '\r') line += c;
  }
  return line;
}

std::string Child::ReadToEnd() {
  std::string rest;
  char buf[4096];
  DWORD n = 0;
  while (output_ != nullptr && ReadFile(output_, buf, sizeof buf, &n, nullptr) && n > 0) {
    rest.append(buf, n);
  }
  return rest;
}

int Child::Wait() {
  if (process_ == nullptr) return -1;
  WaitForSingleObject(process_, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  return static_cast<int>(status);
}

Run RunToEnd(const std::string& program, const std::vector<std::string>& args) {
  Child child(program, args);
  // Closed first, so that a program reading its input sees the end and can finish.
  child.CloseInput();
  Run run;
  run.output = child.ReadToEnd();
  run.status = child.Wait();
  return run;
}

}  // namespace windows_test
