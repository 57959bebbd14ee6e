#include "cli/render_launch.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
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
  return std::filesystem::absolute(argv0, ec).parent_path();
}

}  // namespace

int LaunchRenderer(int argc, char** argv, std::ostream& err) {
#ifdef _WIN32
  const char* name = "kpxcheck-render.exe";
#else
  const char* name = "kpxcheck-render";
#endif
  const std::string program = (OwnFolder(argv[0]) / name).string();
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
  err << "kpxcheck: render needs " << program
      << ", which this installation lacks (it is built with the desktop program)\n";
  return kFailed;
}

}  // namespace kpxcheck
