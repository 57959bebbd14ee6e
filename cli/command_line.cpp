/*
 * Turns argv into a CommandLine, or prints one message and gives nothing. Parser walks the words
 * once: the first operand becomes the command, later ones its arguments, and options may stand
 * before or after it. Long and Shorts find the option in the table and settle where its value
 * comes from, then Apply stores it. Whether the command takes the options given is checked only
 * after the walk, since the command may come last.
 */
#include "cli/command_line.h"

#include <string_view>

#include "cli/command_table.h"

namespace kpxcheck {
namespace {

const OptionSpec* LongOption(std::string_view name) {
  for (const OptionSpec& o : kOptionSpecs) {
    if (o.long_name == name) return &o;
  }
  return nullptr;
}

const OptionSpec* ShortOption(char name) {
  for (const OptionSpec& o : kOptionSpecs) {
    if (o.short_name != 0 && o.short_name == name) return &o;
  }
  return nullptr;
}

const CommandSpec* Command(std::string_view name) {
  for (const CommandSpec& c : kCommandSpecs) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// How an option was written, for messages: "--jobs" or "-j".
std::string Spelling(const OptionSpec& o, bool as_short) {
  return as_short ? std::string("-") + o.short_name : "--" + std::string(o.long_name);
}

// A whole number from 1 to `max`, written as plain digits.
unsigned Count(const std::string& text, size_t max_digits) {
  // The length is checked before converting, so std::stoul can neither throw nor overflow. Zero
  // stands for refused text, which also rules out "0" itself, while "007" gives 7.
  if (text.empty() || text.size() > max_digits ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return static_cast<unsigned>(std::stoul(text));
}

class Parser {
 public:
  Parser(int argc, char** argv, std::ostream& err) : argc_(argc), argv_(argv), err_(err) {}

  bool Run() {
    bool options_end = false;
    // The position is a member because TakeNext moves it on when an option uses up the following
    // word.
    for (i_ = 1; i_ < argc_; ++i_) {
      const std::string arg = argv_[i_];
      // A lone "-" and an empty word count as operands, as does everything after "--".
      if (options_end || arg == "-" || arg.size() < 2 || arg[0] != '-') {
        Operand(arg);
      } else if (arg == "--") {
        options_end = true;
      } else if (arg[1] == '-') {
        if (!Long(arg.substr(2))) return false;
      } else if (!Shorts(arg.substr(1))) {
        return false;
      }
    }
    // "help repair" arrives as command "help" with "repair" as its first argument, and leaves as
    // command "repair" with help set.
    if (line_.command == "help") {  // kpxcheck help [COMMAND]
      line_.help = true;
      line_.command = line_.options.args.empty() ? std::string() : line_.options.args.front();
    }
    // A request for help or the version skips the check of options against the command.
    return line_.help || line_.version || Allowed();
  }

  CommandLine& line() { return line_; }

 private:
  void Operand(const std::string& arg) {
    if (line_.command.empty()) {
      line_.command = arg;
    } else {
      line_.options.args.push_back(arg);
    }
  }

  // "name" or "name=value".
  bool Long(const std::string& word) {
    // For "jobs=4" the name is "jobs" and the value "4". Without a sign, equals is npos and substr
    // takes the whole word.
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionSpec* o = LongOption(name);
    if (o == nullptr) return Fail("unknown option --" + name);
    if (o->value.empty()) {
      if (equals != std::string::npos) return Fail("--" + name + " takes no value");
      return Apply(*o, false, {});
    }
    if (equals != std::string::npos) return Apply(*o, false, word.substr(equals + 1));
    return TakeNext(*o, false);
  }

  // One or more short options in a word; one that takes a value takes the
  // rest of the word, or the next argument when nothing is left.
  bool Shorts(const std::string& word) {
    for (size_t k = 0; k < word.size(); ++k) {
      const OptionSpec* o = ShortOption(word[k]);
      if (o == nullptr) return Fail(std::string("unknown option -") + word[k]);
      if (o->value.empty()) {
        if (!Apply(*o, true, {})) return false;
        continue;
      }
      // In "-j4" the rest, "4", is the value, so no further letters are read as options.
      if (k + 1 < word.size()) return Apply(*o, true, word.substr(k + 1));
      return TakeNext(*o, true);
    }
    return true;
  }

  bool TakeNext(const OptionSpec& o, bool as_short) {
    if (i_ + 1 >= argc_) {
      return Fail(Spelling(o, as_short) + " needs a value (" + std::string(o.value) + ")");
    }
    // The next word is taken as it stands, even if it begins with a dash.
    return Apply(o, as_short, argv_[++i_]);
  }

  bool Apply(const OptionSpec& o, bool as_short, const std::string& value) {
    // Noted for Allowed, which runs later and quotes the option as the user last wrote it.
    used_ |= Bit(o.id);
    const std::string spelled = Spelling(o, as_short);
    spelling_[static_cast<unsigned>(o.id)] = spelled;
    // The option's kind is found by elimination: flag, file name, then count. A new option with a
    // value needs its own case before the last step, or its value lands in commit_every.
    if (bool* flag = FlagOf(o.id)) {
      *flag = true;
      return true;
    }
    if (std::string* name = FileNameOf(o.id)) {
      if (value.empty()) return Fail(spelled + " needs a file name");
      *name = value;
      return true;
    }
    // A count: --jobs or --commit-every.
    const bool jobs = o.id == Opt::kJobs;
    unsigned& count = jobs ? line_.options.jobs : line_.options.commit_every;
    count = Count(value, jobs ? 4 : 6);
    // A repeated option overwrites the earlier value, so the last one counts.
    if (count != 0) return true;
    return Fail(spelled +
                (jobs ? " takes a number of workers from 1 to 9999"
                      : " takes a number of pages from 1 to 999999") +
                ", not '" + value + "'");
  }

  bool* FlagOf(Opt id) {
    switch (id) {
      case Opt::kHelp:
        return &line_.help;
      case Opt::kVersion:
        return &line_.version;
      case Opt::kPasswordStdin:
        return &line_.password_stdin;
      case Opt::kJson:
        return &line_.options.json;
      case Opt::kDryRun:
        return &line_.options.dry_run;
      case Opt::kRecursive:
        return &line_.options.recursive;
      default:
        return nullptr;
    }
  }

  std::string* FileNameOf(Opt id) {
    if (id == Opt::kReport) return &line_.options.report;
    if (id == Opt::kOutput) return &line_.output;
    return nullptr;
  }

  // Every option given is one the command takes.
  bool Allowed() {
    const CommandSpec* c = Command(line_.command);
    if (c == nullptr) return true;  // the caller reports the command
    for (const OptionSpec& o : kOptionSpecs) {
      // Goes in table order, so with several unsuitable options the first in the table is named,
      // not the first typed.
      if ((used_ & Bit(o.id)) && !(c->options & Bit(o.id))) {
        err_ << "kpxcheck: " << c->name << " does not take "
             << spelling_[static_cast<unsigned>(o.id)] << " (see kpxcheck " << c->name
             << " --help)\n";
        return false;
      }
    }
    return true;
  }

  bool Fail(const std::string& what) {
    err_ << "kpxcheck: " << what << " (see kpxcheck --help)\n";
    return false;
  }

  int argc_;
  char** argv_;
  std::ostream& err_;
  int i_ = 1;
  CommandLine line_;
  unsigned used_ = 0;
  // Indexed by option id, so each id must stay below 32.
  std::string spelling_[32];  // how each option given was written
};

}  // namespace

std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::ostream& err) {
  Parser parser(argc, argv, err);
  if (!parser.Run()) return std::nullopt;
  return std::move(parser.line());
}

// Reads up to the first newline and drops one carriage return before it, so input with Windows
// line ends gives the same password. Empty input and an empty line both return an empty string.
std::string ReadPasswordLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace kpxcheck
