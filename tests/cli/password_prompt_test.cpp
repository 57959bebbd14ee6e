// --password-stdin typed at a terminal: kpxcheck asks on standard error,
// the typed password is not echoed, and the terminal echoes again after it.
// Piped in, it is read as before (cli_test). Drives kpxcheck on a
// pseudo-terminal that is its standard input and error; standard output is
// a pipe, so the prompt is seen to go to standard error.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"
#include "write/write_support.h"

namespace {

// Appends what `fd` has to `to`, waiting up to `ms` for the first of it:
// how many bytes came, 0 when none did in time, -1 at its end.
ssize_t ReadSome(int fd, std::string& to, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return 0;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return -1;
  to.append(buf, static_cast<size_t>(n));
  return n;
}

bool Echoes(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

struct Typed {
  std::string terminal;  // what the terminal shows: kpxcheck's standard error and the echo
  std::string out;
  int status = -1;
  bool echo_while_asked = true;
  bool echo_after = false;
};

Typed TypePassword(const std::string& file, const std::string& password) {
  Typed typed;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return typed;
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return typed;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::close(master);
    ::execl(KPXCHECK_PATH, KPXCHECK_PATH, "tables", "--password-stdin", file.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (typed.terminal.find("password: ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    ReadSome(master, typed.terminal, 100);
  }
  typed.echo_while_asked = Echoes(slave);
  const std::string line = password + "\n";
  if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return typed;
  while (ReadSome(out_pipe[0], typed.out, 100) >= 0 &&
         std::chrono::steady_clock::now() < deadline) {
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  typed.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  while (ReadSome(master, typed.terminal, 50) > 0) {
  }
  typed.echo_after = Echoes(slave);
  ::close(out_pipe[0]);
  ::close(slave);
  ::close(master);
  return typed;
}

TEST(PasswordPrompt, AsksOnStandardErrorAndDoesNotEchoThePassword) {
  write_test::TempDir dir("password-prompt");
  const std::string file = (dir.path / "front.kpx").string();
  mklayout::WriteFile(mklayout::LayoutSpec({{"KP01Front^Desk1", "A.BTN", 9, 0, 0, 1, 1}}, {}),
                      file);
  const std::string password(mklayout::kLayoutPassword);
  ASSERT_FALSE(password.empty());

  const Typed right = TypePassword(file, password);
  EXPECT_EQ(right.status, 0) << right.terminal;
  EXPECT_NE(right.terminal.find("Database password: "), std::string::npos) << right.terminal;
  EXPECT_EQ(right.out.find("password"), std::string::npos) << "the prompt went to standard output";
  EXPECT_FALSE(right.echo_while_asked);
  EXPECT_TRUE(right.echo_after);
  EXPECT_EQ(right.terminal.find(password), std::string::npos) << right.terminal;
  EXPECT_NE(right.out.find("BUTTONTB"), std::string::npos) << right.out;

  const Typed wrong = TypePassword(file, "not-it-4711");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(wrong.echo_after);
  EXPECT_NE(wrong.terminal.find("error 3031"), std::string::npos) << wrong.terminal;
  EXPECT_EQ(wrong.terminal.find("not-it-4711"), std::string::npos) << wrong.terminal;
}

}  // namespace
