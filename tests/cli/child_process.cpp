/*
 * Forks and execs a program with its output redirected, then collects what it wrote. The
 * constructor leaves the parent with the read ends; Finish drains them until both streams end,
 * then reaps the child. Signal acts only in between, while pid_ is positive.
 */
#include "child_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace inspection::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           Terminal terminal, const std::vector<std::string>& env) {
  int out_pipe[2];
  int err_fd[2];  // [read, write]
  if (::pipe(out_pipe) != 0) return;
  if (terminal != Terminal::kNone) {
    if (::openpty(&err_fd[0], &err_fd[1], nullptr, nullptr, nullptr) != 0) return;
  } else if (::pipe(err_fd) != 0) {
    return;
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Done after the fork, so the parent's environment is untouched.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::dup2(terminal == Terminal::kBoth ? err_fd[1] : out_pipe[1], STDOUT_FILENO);
    ::dup2(err_fd[1], STDERR_FILENO);
    ::close(out_pipe[0]);
    ::close(err_fd[0]);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_fd[1]);
  fds_[0] = out_pipe[0];
  fds_[1] = err_fd[0];
}

void ChildProcess::Signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

int ChildProcess::Finish() {
  if (pid_ <= 0) return -1;
  // Both streams are polled together: a child blocked on one full pipe would never end the other.
  pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        into[k]->append(buf, static_cast<size_t>(n));
      } else {  // end, or EIO once the terminal's last writer is gone
        ::close(fds[k].fd);
        // poll ignores negative descriptors, so an ended stream stops waking the loop.
        fds[k].fd = -1;
        --open;
      }
    }
  }
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  // From here Signal does nothing, as the process id may be reused.
  pid_ = -1;
  // A failed execv gives 127, death by a signal -1.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace inspection::testing
