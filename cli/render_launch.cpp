#include "cli/render_launch.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"

#ifdef _WIN32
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

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  out.pop_back();
  return out;
}

// One argument quoted so that the C runtime's parser gives it back unchanged:
// backslashes count only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// Runs `program` with `args` on this process's standard handles and waits;
// the exit status, or -1 when it cannot be started.
int RunAndWait(const std::filesystem::path& program, int argc, char** argv) {
  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (int i = 1; i < argc; ++i) AppendQuoted(line, Wide(argv[i]));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION info{};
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

}  // namespace

int LaunchRenderer(int argc, char** argv, std::ostream& err) {
#ifdef _WIN32
  const char* name = "kpxcheck-render.exe";
#else
  const char* name = "kpxcheck-render";
#endif
#ifdef _WIN32
  // Windows has no exec: the renderer runs as a child with the same
  // handles, its arguments passed on as the wide text they came as.
  const std::filesystem::path program_path = OwnFolder(argv[0]) / name;
  const int status = RunAndWait(program_path, argc, argv);
  if (status >= 0) return status;
  const std::u8string utf8 = program_path.u8string();
  const std::string program(utf8.begin(), utf8.end());
#else
  const std::string program = (OwnFolder(argv[0]) / name).string();
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
#endif
  err << "kpxcheck: render needs " << program
      << ", which this installation lacks (it is built with the desktop program)\n";
  return kFailed;
}

}  // namespace kpxcheck
