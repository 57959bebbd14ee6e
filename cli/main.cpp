// kpxcheck: the headless companion of the repair tool.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "cli/check.h"
#include "cli/commands.h"
#include "cli/inspect.h"
#include "cli/console_output.h"
#include "cli/program_args.h"
#include "cli/render_launch.h"
#include "cli/repair.h"
#include "settings/settings.h"

namespace {

constexpr const char* kHelp =
    "Usage: kpxcheck [OPTIONS] COMMAND ARGS...\n"
    "\n"
    "Commands:\n"
    "  tables FILE         list the user tables, one per line\n"
    "  dump FILE TABLE     print the rows of TABLE as JSON Lines\n"
    "  info FILE           print the format, tables, columns and indexes as JSON\n"
    "  check FILE...       compare every index with its table's rows and list\n"
    "                      what is wrong (exit 1 when something is)\n"
    "  inspect FILE|FOLDER...\n"
    "                      list every page with invalid or duplicate buttons\n"
    "  repair FILE|FOLDER...\n"
    "                      re-key the faulty buttons of every such page and list\n"
    "                      them; --dry-run writes nothing; --report OUT.pdf\n"
    "                      also writes a printable report of the repaired pages\n"
    "  render FILE PAGE -o OUT.png\n"
    "                      draw the page as the layout view does\n"
    "\n"
    "Options:\n"
    "  --password-stdin    read the database password from the first line of\n"
    "                      standard input instead of using the built-in one\n"
    "  --json              machine-readable output where a command offers it\n"
    "  --dry-run           with repair: write nothing, show what would change\n"
    "                      (the exit status is the one the repair would give)\n"
    "  --report OUT.pdf    with repair: the re-keyed buttons of every repaired page\n"
    "                      on paper, to re-learn them on the device\n"
    "  -r, --recursive     with inspect and repair: the *.kpx files below each\n"
    "                      FOLDER too, not only those in it\n"
    "  -j N, --jobs N      with inspect and repair: N files at a time (default:\n"
    "                      one per processor core); results keep their order\n"
    "  --commit-every N    with repair: write the repairs after every N repaired\n"
    "                      pages (default: once per file, when it is done; each\n"
    "                      page is always written whole or not at all)\n"
    "  --help, --version\n"
    "\n"
    "A FOLDER stands for its *.kpx files (any letter case): one line each, then\n"
    "a summary; a progress bar goes to standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 success, 1 findings remain, 2 error.\n";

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
  kpxcheck::Options options;
  options.password = std::string(settings::DatabasePassword);
  std::string command;
  bool password_stdin = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return kpxcheck::kOk;
    } else if (arg == "--version") {
      std::cout << "kpxcheck " << settings::VersionText << "\n";
      return kpxcheck::kOk;
    } else if (arg == "--password-stdin") {
      password_stdin = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "-o" || arg == "--output") {
      // render's output file; render runs apart and reads it itself.
      if (i + 1 >= argc) {
        std::cerr << "kpxcheck: " << arg << " needs a file name\n";
        return kpxcheck::kFailed;
      }
      ++i;
    } else if (arg == "--report") {
      if (i + 1 >= argc) {
        std::cerr << "kpxcheck: --report needs a file name\n";
        return kpxcheck::kFailed;
      }
      options.report = argv[++i];
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "-j" || arg == "--jobs" || (arg.starts_with("-j") && arg.size() > 2)) {
      std::string n = arg.size() > 2 && arg[1] == 'j' ? arg.substr(2) : std::string();
      if (n.empty()) {
        if (i + 1 >= argc) {
          std::cerr << "kpxcheck: " << arg << " needs a number of workers\n";
          return kpxcheck::kFailed;
        }
        n = argv[++i];
      }
      const bool digits = !n.empty() && n.size() <= 4 &&
                          n.find_first_not_of("0123456789") == std::string::npos;
      options.jobs = digits ? static_cast<unsigned>(std::stoul(n)) : 0;
      if (options.jobs == 0) {
        std::cerr << "kpxcheck: -j takes a number of workers from 1 to 9999, not " << n << "\n";
        return kpxcheck::kFailed;
      }
    } else if (arg == "--commit-every") {
      const std::string n = i + 1 < argc ? argv[++i] : std::string();
      const bool digits = !n.empty() && n.size() <= 6 &&
                          n.find_first_not_of("0123456789") == std::string::npos;
      options.commit_every = digits ? static_cast<unsigned>(std::stoul(n)) : 0;
      if (options.commit_every == 0) {
        std::cerr << "kpxcheck: --commit-every takes a number of pages from 1 to 999999\n";
        return kpxcheck::kFailed;
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      std::cerr << "kpxcheck: unknown option " << arg << " (see kpxcheck --help)\n";
      return kpxcheck::kFailed;
    } else if (command.empty()) {
      command = arg;
    } else {
      options.args.push_back(arg);
    }
  }
  // Drawing needs Qt; a separate program does it, so kpxcheck itself stays
  // light. It reads the password from standard input itself.
  if (command == "render") return kpxcheck::LaunchRenderer(argc, argv, std::cerr);
  if (password_stdin) {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    options.password = line;
  }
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
  std::cerr << (command.empty() ? std::string("kpxcheck: no command")
                                : "kpxcheck: unknown command " + command)
            << " (see kpxcheck --help)\n";
  return kpxcheck::kFailed;
}
