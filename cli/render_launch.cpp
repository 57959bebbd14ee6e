#include "cli/render_launch.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace kpxcheck {
namespace {

std::filesystem::path OwnFolder(const char* argv0) {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return std::filesystem::path(buf).parent_path();
#else
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
#endif
  return std::filesystem::absolute(argv0 ? argv0 : "", ec).parent_path();
}

std::string RendererPath(const char* argv0) {
#ifdef _WIN32
  const char* name = "kpxcheck-render.exe";
#else
  const char* name = "kpxcheck-render";
#endif
  return (OwnFolder(argv0) / name).string();
}

void Lacking(const std::string& program, const char* what, std::ostream& err) {
  err << "kpxcheck: " << what << " needs " << program
      << ", which this installation lacks (it is built with the desktop program)\n";
}

}  // namespace

int RunRenderer(const std::vector<std::string>& arguments, std::ostream& err) {
  const std::string program = RendererPath(nullptr);
  std::vector<std::string> words = arguments;
#ifdef _WIN32
  // _spawnv joins the arguments with blanks: quote those that hold one.
  for (std::string& w : words) {
    if (w.find_first_of(" \t") != std::string::npos) w = "\"" + w + "\"";
  }
#endif
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  // Its messages go to our standard error; it prints nothing else, so
  // our standard output stays the run's own.
  err.flush();
#ifdef _WIN32
  const intptr_t status = _spawnv(_P_WAIT, program.c_str(), args.data());
  if (status >= 0) return static_cast<int>(status);
#else
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) == 0) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
      if (errno != EINTR) return kFailed;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : kFailed;
  }
#endif
  Lacking(program, "--report", err);
  return kFailed;
}

int LaunchRenderer(int argc, char** argv, std::ostream& err) {
  const std::string program = RendererPath(argv[0]);
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
#ifdef _WIN32
  const intptr_t status = _spawnv(_P_WAIT, program.c_str(), args.data());
  if (status >= 0) return static_cast<int>(status);
#else
  ::execv(program.c_str(), args.data());
#endif
  Lacking(program, "render", err);
  return kFailed;
}

}  // namespace kpxcheck
