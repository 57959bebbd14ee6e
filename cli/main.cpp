// kpxcheck: the headless companion of the repair tool.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "cli/check.h"
#include "cli/reindex.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/inspect.h"
#include "cli/console_output.h"
#include "cli/password_prompt.h"
#include "cli/program_args.h"
#include "cli/output_probe.h"
#include "cli/render_launch.h"
#include "cli/repair.h"
#include "settings/settings.h"

namespace {

#ifndef _WIN32
// A fresh 4 KiB page costs a fault and a zeroing, dear in a virtual machine,
// and the scan of a large file fills megabytes of rows, names and reports.
// The main heap is made to grow in one large stretch, from a 2 MiB boundary
// on, backed by 2 MiB pages where the system offers them (madvise mode): it
// then fills with a fault per 2 MiB. Nothing of it is resident until used.
void UseLargeHeapPages() {
  constexpr size_t kHuge = size_t{2} << 20;
  constexpr size_t kStretch = size_t{64} << 20;
  mallopt(M_TOP_PAD, static_cast<int>(kStretch));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kStretch));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kStretch / 2));
  // Larger than any freed block this early: it comes from the heap's top.
  void* probe = std::malloc(64 << 10);
  const uintptr_t top = reinterpret_cast<uintptr_t>(probe);
  std::free(probe);
  const uintptr_t boundary = (top + 4096 + kHuge - 1) & ~(kHuge - 1);  // room for the block below
  // Takes the heap up to the boundary, for good; its pages stay untouched.
  // Kept in a volatile, or the compiler drops an allocation nobody uses.
  [[maybe_unused]] static void* volatile below;
  below = std::malloc(boundary - top - 64);
  const uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0));
  if (end > boundary) ::madvise(reinterpret_cast<void*>(boundary), end - boundary, MADV_HUGEPAGE);
}
#endif

}  // namespace

int main(int raw_argc, char** raw_argv) {
#ifndef _WIN32
  UseLargeHeapPages();
#endif
  kpxcheck::UseUtf8Output();
  kpxcheck::ProgramArgs program_args(raw_argc, raw_argv);
  const int argc = program_args.argc();
  char** argv = program_args.argv();
  std::optional<kpxcheck::CommandLine> line = kpxcheck::ParseCommandLine(argc, argv, std::cerr);
  if (!line) return kpxcheck::kFailed;
  const std::string& command = line->command;
  if (line->help) {
    const std::string help = kpxcheck::HelpText(command);
    if (help.empty()) {
      std::cerr << "kpxcheck: unknown command " << command << " (see kpxcheck --help)\n";
      return kpxcheck::kFailed;
    }
    std::cout << help;
    return kpxcheck::kOk;
  }
  if (line->version) {
    std::cout << "kpxcheck " << settings::VersionText << "\n";
    return kpxcheck::kOk;
  }
  kpxcheck::Options& options = line->options;
  options.password = std::string(settings::DatabasePassword);
  // Drawing needs Qt; a separate program does it, so kpxcheck itself stays
  // light. It reads the password from standard input itself.
  if (command == "render") {
    // Refused here already, so that no drawing platform is started for it.
    if (options.args.size() == 2 && !line->output.empty() &&
        kpxcheck::CheckOutput(line->output, {options.args[0]}, std::cerr) != kpxcheck::kOk) {
      return kpxcheck::kFailed;
    }
    return kpxcheck::LaunchRenderer(argc, argv, std::cerr);
  }
  if (line->password_stdin) options.password = kpxcheck::ReadPassword(std::cin, std::cerr);
#ifdef _WIN32
  options.progress = _isatty(_fileno(stderr)) != 0;
#else
  options.progress = ::isatty(STDERR_FILENO) == 1;
#endif
  if (command == "tables") return kpxcheck::RunTables(options, std::cout, std::cerr);
  if (command == "dump") return kpxcheck::RunDump(options, std::cout, std::cerr);
  if (command == "info") return kpxcheck::RunInfo(options, std::cout, std::cerr);
  if (command == "check") return kpxcheck::RunCheck(options, std::cout, std::cerr);
  if (command == "inspect") return kpxcheck::RunInspect(options, std::cout, std::cerr);
  if (command == "repair") return kpxcheck::RunRepair(options, std::cout, std::cerr);
  if (command == "reindex") return kpxcheck::RunReindex(options, std::cout, std::cerr);
  std::cerr << (command.empty() ? std::string("kpxcheck: no command")
                                : "kpxcheck: unknown command " + command)
            << " (see kpxcheck --help)\n";
  return kpxcheck::kFailed;
}
