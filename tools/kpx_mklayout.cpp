// kpx-mklayout: writes Jet layout files for tests, samples and benchmarks.
//
//   kpx-mklayout DESCRIPTION.json OUT
//   kpx-mklayout --synthetic --pages N --buttons-per-page M --fault-rate R
//                --seed S [--format jet3|jet4] [--index-keydata] [--index-page-keydata]
//                [--spread-pages P] OUT
//   kpx-mklayout --help | --version
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/json_description.h"
#include "tools/mklayout/synthetic.h"

namespace {

// Goes to stderr alone when the arguments are wrong, and to stdout ahead of kHelp when help is
// asked for.
constexpr const char* kUsage =
    "usage: kpx-mklayout DESCRIPTION.json OUT\n"
    "       kpx-mklayout --synthetic --pages N --buttons-per-page M --fault-rate R\n"
    "                    --seed S [--format jet3|jet4] [--index-keydata]\n"
    "                    [--index-page-keydata] [--spread-pages P] OUT\n";

// Starts with an empty line because it is printed straight after kUsage.
constexpr const char* kHelp =
    "\n"
    "Writes a Jet layout file (*.kpx) for tests, samples and benchmarks: the one\n"
    "DESCRIPTION.json describes (its format: examples/README.md), or a synthetic\n"
    "one of N pages with M buttons each, a share R of them with an invalid or\n"
    "duplicate key, the same file for the same seed S.\n"
    "\n"
    "Options of --synthetic (a value after a blank or after \"=\"):\n"
    "  --pages N               pages, the first three MAIN, Main2 and CONTROL\n"
    "  --buttons-per-page M    buttons on each page\n"
    "  --fault-rate R          share of faulty buttons, from 0 to 1\n"
    "  --seed S                seed of the drawing of keys and faults\n"
    "  --format jet3|jet4      the database format (default: jet3)\n"
    "  --index-keydata         an index on keydata\n"
    "  --index-page-keydata    an index on (pagename, keydata) named page_key\n"
    "  --spread-pages P        a table SPREADTB after the layout tables whose index\n"
    "                          spans at least P pages, so that the file extends far\n"
    "                          past the layout tables' pages\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 written, 1 the description (or a value in it) is wrong,\n"
    "2 usage.\n";

// Returns the exit status so that main can end with "return Usage();".
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// strtol stops at the first character it cannot use, so the text is whole only if end has reached
// its terminator: "40" and "-3" pass, "12x" throws. Empty text is tested by itself, since there
// end is at the terminator too. The Error reaches the handler in main, so a bad number exits with
// 1, not 2.
long Number(const std::string& flag, const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0) throw mklayout::Error(flag + " needs a whole number");
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // "--name=value" is read as "--name value".
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t equals = a.find('=');
    // Only the first "=" splits, and only in an argument that starts with "--": "--pages=40"
    // becomes "--pages" and "40", while a file name such as "a=b.kpx" stays whole.
    if (a.starts_with("--") && equals != std::string::npos) {
      args.push_back(a.substr(0, equals));
      args.push_back(a.substr(equals + 1));
    } else {
      args.push_back(a);
    }
  }
  // Looks through all arguments before any is acted on, so --help or --version wins wherever it
  // stands, even among wrong arguments, and no file is written.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a == "--version") {
      // The std::string gives %s a text with a terminator.
      std::printf("kpx-mklayout %s\n", std::string(settings::VersionText).c_str());
      return 0;
    }
  }
  try {
    // Counts only as the first argument; in another place it is read as a path of the description
    // form below.
    if (!args.empty() && args[0] == "--synthetic") {
      mklayout::SyntheticOptions o;
      std::string out;
      for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but comes last fails its own test, falls through the chain
        // and ends in Usage(), because it starts with "--".
        bool has_value = i + 1 < args.size();
        if (a == "--pages" && has_value) {
          o.pages = static_cast<int>(Number(a, args[++i]));
        } else if (a == "--buttons-per-page" && has_value) {
          o.buttons_per_page = static_cast<int>(Number(a, args[++i]));
        } else if (a == "--fault-rate" && has_value) {
          char* end = nullptr;
          o.fault_rate = std::strtod(args[++i].c_str(), &end);
          // As in Number, text left over after the number is refused: "0.25x" throws.
          if (*end != 0) throw mklayout::Error("--fault-rate needs a number");
        } else if (a == "--seed" && has_value) {
          o.seed = static_cast<uint32_t>(Number(a, args[++i]));
        } else if (a == "--format" && has_value) {
          std::string f = args[++i];
          if (f != "jet3" && f != "jet4") throw mklayout::Error("--format must be jet3 or jet4");
          o.format = f == "jet4" ? mklayout::Format::kJet4 : mklayout::Format::kJet3;
        } else if (a == "--index-keydata") {
          o.index_keydata = true;
        } else if (a == "--index-page-keydata") {
          o.index_page_keydata = true;
        } else if (a == "--spread-pages" && has_value) {
          o.spread_pages = static_cast<int>(Number(a, args[++i]));
        } else if (a.rfind("--", 0) != 0 && out.empty()) {
          // The first argument without leading dashes is the output file. A second one finds out
          // already set and falls to Usage(), as an unknown option does.
          out = a;
        } else {
          return Usage();
        }
      }
      if (out.empty()) return Usage();
      mklayout::WriteFile(mklayout::SyntheticLayout(o), out);
      return 0;
    }
    if (args.size() != 2) return Usage();
    // The description is loaded before WriteFile is entered, so a failure to load it leaves an
    // existing OUT as it was.
    mklayout::WriteFile(mklayout::LoadDescription(args[0]), args[1]);
    return 0;
  } catch (const std::exception& e) {
    // Takes mklayout::Error as well as exceptions of the standard library, such as a failed
    // allocation.
    std::fprintf(stderr, "kpx-mklayout: %s\n", e.what());
    return 1;
  }
}
