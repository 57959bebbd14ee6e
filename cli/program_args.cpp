/*
 * Builds the argument list as UTF-8 strings the object owns, with an array of pointers into them
 * for code that expects main's argc and argv. The strings are settled first and the pointers taken
 * last.
 */
#include "cli/program_args.h"

#include <utility>

#include "cli/console_args.h"

#ifdef _WIN32
// windows.h first: shellapi.h needs its types.
#include <windows.h>

#include <shellapi.h>
#endif

namespace kpxcheck {

#ifdef _WIN32
namespace {

std::string Utf8(const wchar_t* wide) {
  // Given length -1, the count includes the terminating zero: "ab" gives 3, an empty argument 1, a
  // failure 0.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace
#endif

ProgramArgs::ProgramArgs(int argc, char** argv) {
#ifdef _WIN32
  int wide_count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
  if (wide != nullptr) {
    for (int i = 0; i < wide_count; ++i) text_.push_back(Utf8(wide[i]));
    LocalFree(wide);
  }
  if (text_.empty()) text_.assign(argv, argv + argc);
  // cmd leaves wildcards and "/?" to the program.
  text_ = ConsoleArgs(std::move(text_));
#else
  text_.assign(argv, argv + argc);
#endif
  // Taken only now that text_ has its final size: growing it afterwards could move the strings and
  // leave these pointers dangling.
  for (std::string& arg : text_) pointers_.push_back(arg.data());
  pointers_.push_back(nullptr);
}

}  // namespace kpxcheck
