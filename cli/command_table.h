// What kpxcheck's commands and options are: the one place both the command
// line parser and the --help texts read them from.
#pragma once

#include <initializer_list>
#include <string_view>

namespace kpxcheck {

// Each value is a bit position for Bit(), so the enum must fit the bits of an unsigned; the ten
// here use bits 0 to 9. The order need not follow kOptionSpecs, whose entries carry their own id:
// kPasswordStdin is bit 2 but the eighth entry there.
enum class Opt {
  kHelp,
  kVersion,
  kPasswordStdin,
  kJson,
  kDryRun,
  kReport,
  kCommitEvery,
  kRecursive,
  kJobs,
  kOutput,
};

// The views do not own their text, so it must outlive the entry, as the string literals in
// kOptionSpecs do.
struct OptionSpec {
  // Ties the entry to CommandSpec::options through Bit(id), not through its position in the table.
  Opt id;
  char short_name;             // 0: none
  std::string_view long_name;  // without the leading "--"
  std::string_view value;      // the value's name in the help; empty: takes none
  std::string_view help;       // wrapped by the help printer
};

// How a run is stopped from outside, in the words of the platform: Windows
// has no signals to send to a console program, only its keys.
#ifdef _WIN32
#define KPX_STOP_BY "Ctrl+C or Ctrl+Break"
// Macros rather than constants, because only literals join by standing side by side: "2 error, "
// KPX_STOPPED "." becomes one string. Each name needs a definition in both branches, or the tables
// below do not compile on one platform.
#define KPX_STOPPED "130 stopped by Ctrl+C or Ctrl+Break"
#define KPX_TERMINAL "a console"
#else
#define KPX_STOP_BY "SIGINT (Ctrl-C) or SIGTERM"
// By the shell convention of 128 plus the signal number: SIGINT is 2, giving 130, and SIGTERM is
// 15, giving 143.
#define KPX_STOPPED "130 or 143 stopped by SIGINT or SIGTERM"
#define KPX_TERMINAL "a terminal"
#endif

// A new option needs an Opt value, an entry here and a place in the Bits() list of each command
// that takes it. Help and version are in no such list, since Bits() adds them itself.
inline constexpr OptionSpec kOptionSpecs[] = {
    {Opt::kJson, 0, "json", "",
     "machine-readable output: one JSON object per file, each on a line of its own "
     "(JSON Lines); after a FOLDER's files a last line {\"summary\": {...}}"},
    {Opt::kDryRun, 0, "dry-run", "",
     "write nothing, show what would change: the repair (or rebuild) runs as it would, its "
     "writes kept in memory, so it meets the same refusals and gives the same errors and exit "
     "status"},
    {Opt::kReport, 0, "report", "OUT.pdf",
     "also write a printable report of the repaired pages, to re-learn the re-keyed buttons on "
     "the device; it is drawn before the first write, and never replaces a layout file or other "
     "database"},
    {Opt::kCommitEvery, 0, "commit-every", "N",
     "write the repairs after every N repaired pages (default: once per file, when it is done; "
     "each page is always written whole or not at all)"},
    {Opt::kRecursive, 'r', "recursive", "",
     "the *.kpx files below each FOLDER too, not only those in it"},
    {Opt::kJobs, 'j', "jobs", "N",
     "N files at a time (default: one per processor core); results keep their order"},
    {Opt::kOutput, 'o', "output", "OUT.png", "the picture to write (PNG)"},
    {Opt::kPasswordStdin, 0, "password-stdin", "",
     "read the database password from the first line of standard input instead of using the "
     "built-in one; at " KPX_TERMINAL " it is asked for on standard error and not echoed"},
    {Opt::kHelp, 'h', "help", "", "show this help and exit"},
    {Opt::kVersion, 0, "version", "", "show the version and exit"},
};

// Gives each option a bit of its own: kJson is 3, so the result is 1u << 3 = 8. A value as large
// as the width of unsigned would make the shift undefined, which a constant expression refuses to
// compile.
constexpr unsigned Bit(Opt o) { return 1u << static_cast<unsigned>(o); }
// Order and repeats in the list make no difference, since the bits are ORed together.
// Bits({Opt::kPasswordStdin}) is 1 | 2 | 4 = 7.
constexpr unsigned Bits(std::initializer_list<Opt> options) {
  unsigned bits = Bit(Opt::kHelp) | Bit(Opt::kVersion);  // every command's
  for (Opt o : options) bits |= Bit(o);
  return bits;
}

struct CommandSpec {
  std::string_view name;
  // Text only: RunTables, RunDump and RunInfo check the number of arguments themselves, so a
  // change of operands has to be made in both places.
  std::string_view operands;  // as in the usage line
  std::string_view summary;   // one line, for the program's help
  std::string_view about;     // the command's help, wrapped by the printer
  // An option belongs to the command when options & Bit(id) is not zero. For render the mask is 1
  // | 2 | 4 | 512 = 519; Bit(Opt::kJson) is 8 and not in it, so render does not take --json.
  unsigned options;           // Bits() of the options it takes, in kOptionSpecs' order
  std::string_view exit_status;
};

// Said by every command that takes folders.
inline constexpr std::string_view kFolderText =
    "A FOLDER stands for its *.kpx files (any letter case): one line per file, then a summary; "
    "with --json one JSON object per line (JSON Lines), the last one {\"summary\": {...}}. A "
    "folder without any says so on standard error, and a run that finds no file at all exits 2. "
    "A progress line goes to standard error when it is " KPX_TERMINAL ": the files done and the "
    "pages (check: tables) of the file under way.";
// Starts with the macro's literal, so the sentence names the keys on Windows and the signals
// elsewhere.
inline constexpr std::string_view kStopText =
    KPX_STOP_BY " stops the run between two pages (check and reindex: two files): a commit "
    "under way is completed, "
    "no file is left half-written, no further file is started, and what was done so far is "
    "printed, marked as interrupted.";
// The same words as a view, for use in code. The entries of kCommandSpecs paste the macro instead,
// since a string_view cannot be joined to the literals beside it.
inline constexpr std::string_view kStoppedStatus = KPX_STOPPED;

// Entries are filled by position, so the strings must keep the order of the fields: summary and
// about swapped would still compile. The four commands over FILE|FOLDER... take kJson, kRecursive
// and kJobs and name the stopped status; the other four work on a single FILE and have none of
// these. The numbers in the exit texts repeat ExitStatus in cli/commands.h and have to change with
// it.
inline constexpr CommandSpec kCommandSpecs[] = {
    {"tables", "FILE", "list the user tables, one per line",
     "Lists the user tables of FILE, one per line.", Bits({Opt::kPasswordStdin}),
     "0 success, 2 error."},
    {"dump", "FILE TABLE", "print the rows of TABLE as JSON Lines",
     "Prints every row of TABLE of FILE as one JSON object per line (JSON Lines), its columns by "
     "name.",
     Bits({Opt::kPasswordStdin}), "0 success, 2 error."},
    {"info", "FILE", "print the format, tables, columns and indexes as JSON",
     "Prints the format of FILE, its code page, and every table with its columns and indexes "
     "(and each index tree's depth, pages, entries and whether it matches its rows) as one JSON "
     "object.",
     Bits({Opt::kPasswordStdin}), "0 success, 2 error."},
    {"check", "FILE|FOLDER...", "compare every index with its table's rows",
     "Compares every index of every table with the table's rows (entries, order, node keys, "
     "sibling chains, usage maps), every index page with the global map of free pages, and "
     "the tables' usage maps with each other (no page claimed twice), and lists what is wrong. "
     "Nothing is written.",
     Bits({Opt::kJson, Opt::kRecursive, Opt::kJobs, Opt::kPasswordStdin}),
     "0 every index consistent, 1 problems found, 2 error, " KPX_STOPPED "."},
    {"reindex", "FILE|FOLDER...", "rebuild the indexes that check finds damaged",
     "Rebuilds from the table's rows every index that check finds out of step with its rows or "
     "its usage maps (system tables included): a new tree, a usage map listing exactly its "
     "pages, and its root in the table's definition; the old tree's pages are zeroed and marked "
     "free. The rows are never changed, and everything of one file is written as one commit. A "
     "sound file is not written (\"No index needed rebuilding.\"). Refused, with nothing "
     "written: rows that cannot be read, a unique index over rows that share a key (both rows "
     "named: which one to change is yours to decide), a key that cannot be encoded, a file in "
     "use. Then check runs again, and what no rebuild mends is listed.",
     Bits({Opt::kJson, Opt::kDryRun, Opt::kRecursive, Opt::kJobs, Opt::kPasswordStdin}),
     "0 every index consistent afterwards (rebuilt, or nothing to do), 1 problems remain that "
     "a rebuild does not mend, 2 error (nothing written to that file), " KPX_STOPPED " (between "
     "files: each file is rebuilt whole or not at all)."},
    {"inspect", "FILE|FOLDER...", "list every page with invalid or duplicate buttons",
     "Lists every page of each file with invalid buttons (a key outside the key slots 7 to 35) "
     "or duplicate buttons (a key that more than one button of the page holds). Nothing is "
     "written.",
     Bits({Opt::kJson, Opt::kRecursive, Opt::kJobs, Opt::kPasswordStdin}),
     "0 nothing found, 1 findings, 2 error, " KPX_STOPPED "."},
    {"repair", "FILE|FOLDER...", "re-key the faulty buttons of every such page and list them",
     "Gives every faulty button of each page with findings the lowest free odd key slot from 7 "
     "to 35 and lists every re-keyed button. A page with more faulty buttons than free slots is "
     "left as it is (with --json its \"unrepairable\" says how many of each); every other page "
     "is written whole or not at all.",
     Bits({Opt::kJson, Opt::kDryRun, Opt::kReport, Opt::kCommitEvery, Opt::kRecursive, Opt::kJobs,
           Opt::kPasswordStdin}),
     "0 every page repaired, 1 findings remain, 2 error (with --report: one found before the "
     "first write leaves every file untouched), " KPX_STOPPED " (what is listed was written)."},
    {"render", "FILE PAGE -o OUT.png", "draw the page as the layout view does",
     "Draws PAGE of FILE as the layout view shows it and writes the picture to OUT.png, which "
     "may be neither FILE, by any name, nor another database.",
     Bits({Opt::kOutput, Opt::kPasswordStdin}), "0 success, 2 error."},
};

}  // namespace kpxcheck
