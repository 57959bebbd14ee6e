#include "cli/password_prompt.h"

#include "cli/command_line.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>

#include <csignal>
#endif

namespace kpxcheck {
namespace {

constexpr const char* kPrompt = "Database password: ";

#ifdef _WIN32
// The line typed at the console, as UTF-8, in `password`; false when
// standard input is no console.
bool ReadFromConsole(std::string& password, std::ostream& err) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    return false;
  }
  // Echo goes off before the prompt shows: what is typed after it is never seen.
  SetConsoleMode(input, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  err << kPrompt << std::flush;
  std::wstring line;
  wchar_t buffer[256];
  for (;;) {
    DWORD read = 0;
    if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) break;
    line.append(buffer, read);
    if (line.find(L'\n') != std::wstring::npos) break;
  }
  SetConsoleMode(input, mode);
  err << "\n" << std::flush;
  const size_t end = line.find_first_of(L"\r\n");
  if (end != std::wstring::npos) line.resize(end);
  const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr,
                                    0, nullptr, nullptr);
  password.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), password.data(), n,
                      nullptr, nullptr);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  SecureZeroMemory(buffer, sizeof buffer);
  return true;
}
#else
// The terminal's settings before echo went off, for a signal that ends
// the process during the read.
struct termios saved_terminal;

void RestoreAndDie(int number) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  std::signal(number, SIG_DFL);
  std::raise(number);
}
#endif

}  // namespace

std::string ReadPassword(std::istream& in, std::ostream& err) {
#ifdef _WIN32
  std::string password;
  if (ReadFromConsole(password, err)) return password;
  return ReadPasswordLine(in);
#else
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
    return ReadPasswordLine(in);
  }
  // A stop or hang-up during the read must not leave the terminal silent.
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction previous[4];
  struct sigaction restore = {};
  restore.sa_handler = RestoreAndDie;
  sigemptyset(&restore.sa_mask);
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &restore, &previous[i]);
  struct termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  const bool silenced = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  // Echo goes off before the prompt shows: what is typed after it is never seen.
  err << kPrompt << std::flush;
  std::string password = ReadPasswordLine(in);
  if (silenced) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  err << "\n" << std::flush;  // the Enter that was not echoed
  return password;
#endif
}

}  // namespace kpxcheck
