#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kpxcheck {
namespace {

// The signal that asked for the stop; 0 while none did. Lock-free, so the
// handler may set it.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32
// Ctrl+Break stops as Ctrl+C does (status 130); only its name differs.
constexpr int kCtrlBreak = -SIGINT;
#endif

#ifdef _WIN32
// Runs on a thread of its own; the process goes on once it returns TRUE.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int expected = 0;
  stop_signal.compare_exchange_strong(expected, event == CTRL_C_EVENT ? SIGINT : kCtrlBreak);
  return TRUE;
}
#endif

void OnSignal(int number) {
  int expected = 0;
  stop_signal.compare_exchange_strong(expected, number);
}

}  // namespace

void CatchStopSignals() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::signal(SIGTERM, OnSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // A read, write or flush that the signal meets goes on rather than fail.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool StopRequested() { return stop_signal.load(std::memory_order_relaxed) != 0; }

int StopStatus() {
  const int number = stop_signal.load();
  return number == 0 ? 0 : 128 + (number < 0 ? -number : number);
}

const char* StopSignalName() {
  switch (stop_signal.load()) {
#ifdef _WIN32
    case SIGINT:
      return "Ctrl+C";
    case kCtrlBreak:
      return "Ctrl+Break";
#else
    case SIGINT:
      return "SIGINT";
#endif
    case SIGTERM:
      return "SIGTERM";
  }
  return "";
}

}  // namespace kpxcheck
