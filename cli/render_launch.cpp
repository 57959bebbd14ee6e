/*
 * Finds the renderer program in the folder of the running executable and starts it. RunRenderer
 * and ProbeRenderer run it as a child through RunAndWait and turn its exit status into kOk or
 * kFailed. LaunchRenderer does the same on Windows but passes the status on unchanged; elsewhere
 * it replaces the current process. A negative status from RunAndWait is taken to mean that the
 * program could not be started, and is reported by Lacking.
 */
#include "cli/render_launch.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/utf8_path.h"

#ifdef _WIN32
#include <windows.h>

#include "cli/windows_quoting.h"
#include "layoutfile/os/windows_text.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child our
// environment.
extern char** environ;
#endif

namespace kpxcheck {
namespace {

// Asks the system for the executable's own path first, since argv0 may be a bare name. argv0,
// resolved against the current folder, is used only when that fails, and may be null.
std::filesystem::path OwnFolder(const char* argv0) {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // A path too long for the buffer is cut off and returns MAX_PATH, so only a smaller count is a
  // whole path.
  if (n > 0 && n < MAX_PATH) return std::filesystem::path(buf).parent_path();
#else
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
#endif
  return std::filesystem::absolute(argv0 ? argv0 : "", ec).parent_path();
}

std::filesystem::path RendererPath(const char* argv0) {
#ifdef _WIN32
  return OwnFolder(argv0) / "kpxcheck-render.exe";
#else
  return OwnFolder(argv0) / "kpxcheck-render";
#endif
}

void Lacking(const std::filesystem::path& program, const char* what, std::ostream& err) {
  err << "kpxcheck: " << what << " needs " << Utf8Of(program)
      << ", which this installation lacks (it is built with the desktop program)\n";
}

#ifdef _WIN32
// Runs `program` with `args` (UTF-8) on this process's standard handles and
// waits; the exit status, or -1 when it cannot be started. Windows has no
// exec, so the renderer is always a child with the same handles.
int RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Windows passes a child one command line, not a list, so each word is quoted for the child to
  // split again. The program comes first, as its argv[0].
  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (const std::string& a : args) AppendQuoted(line, layoutfile::Widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // The child can use these handles only if they are inheritable and CreateProcessW is told to
  // inherit, hence the TRUE below. A process without a console may have none, so null and invalid
  // ones are passed over.
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
  // constant.
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return -1;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(status);
}
#endif

#ifndef _WIN32
// The same as Windows' RunAndWait: the exit status (128 plus the signal's
// number for a child that a signal ended), or -1 when it cannot be started.
int RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // posix_spawn takes pointers to non-const characters, so the words are copied. The copies and
  // path must outlive the call, as args only points into them.
  std::vector<std::string> words = arguments;
  const std::string path = program.string();
  std::vector<char*> args;
  args.push_back(const_cast<char*>(path.c_str()));
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
  int raw = 0;
  // A signal handled by this process can interrupt the wait, which is then simply repeated. Any
  // other failure leaves no status to read.
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return kFailed;
  }
  // A child ended by signal 11 gives 128 + 11 = 139, as a shell would report it.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}
#endif

}  // namespace

int RunRenderer(const std::vector<std::string>& arguments, std::ostream& err) {
  const std::filesystem::path program = RendererPath(nullptr);
  // Its messages go to our standard error; it prints nothing else, so
  // our standard output stays the run's own.
  err.flush();
  // The flush before this keeps our earlier messages ahead of the child's, which writes to the
  // same place on its own. Every nonzero status comes back as kFailed.
  const int status = RunAndWait(program, arguments);
  if (status >= 0) return status == kOk ? kOk : kFailed;
  Lacking(program, "--report", err);
  return kFailed;
}

int ProbeRenderer(std::ostream& err) {
  const std::filesystem::path program = RendererPath(nullptr);
  err.flush();
  // With this single argument the renderer only brings up its platform and exits with 0. A program
  // that is absent and one that starts but fails get different messages below.
  const int status = RunAndWait(program, {"probe"});
  if (status == kOk) return kOk;
  if (status < 0) {
    Lacking(program, "--report", err);
  } else {
    const std::u8string utf8 = program.u8string();
    err << "kpxcheck: --report needs " << std::string(utf8.begin(), utf8.end())
        << ", which does not run here (exit status " << status << ")\n";
  }
  return kFailed;
}

int LaunchRenderer(int argc, char** argv, std::ostream& err) {
  const std::filesystem::path program = RendererPath(argv[0]);
#ifdef _WIN32
  const int status = RunAndWait(program, std::vector<std::string>(argv + 1, argv + argc));
  if (status >= 0) return status;
#else
  // The child gets the renderer's path as argv[0] and the rest unchanged, "render" included, since
  // it parses the command line again. execv returns only on failure, so going on to the message
  // below means that it did not start.
  const std::string path = program.string();
  std::vector<char*> args;
  args.push_back(const_cast<char*>(path.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
#endif
  Lacking(program, "render", err);
  return kFailed;
}

}  // namespace kpxcheck
