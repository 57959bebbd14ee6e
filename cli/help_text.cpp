// The --help texts, made from the command table.
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/command_table.h"

namespace kpxcheck {
namespace {

// Both widths count bytes, not screen columns; the newline is not counted.
constexpr size_t kWidth = 79;
constexpr size_t kLabelWidth = 24;  // where the descriptions begin

// `text` broken into lines at blanks; the first line goes on from `column`,
// every further one starts at column `indent`.
std::string Wrap(std::string_view text, size_t indent, size_t column) {
  // An empty text gives an empty string, without even a newline.
  std::string out;
  while (!text.empty()) {
    // A column at or past the width still leaves room for 1: the unsigned subtraction would
    // otherwise wrap round to a huge number.
    const size_t room = kWidth > column ? kWidth - column : 1;
    size_t cut = text.size();
    if (cut > room) {
      // The search includes position `room` itself, since a blank there is dropped and takes no
      // space: from column 24 the room is 55, so a line may hold 55 characters with the blank at
      // index 55. A word longer than the room is not split but runs past the width to the next
      // blank.
      cut = text.rfind(' ', room);
      if (cut == std::string_view::npos || cut == 0) cut = text.find(' ');
      if (cut == std::string_view::npos) cut = text.size();
    }
    out.append(text.substr(0, cut)).append("\n");
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Indented only when more text follows, so the last line is not trailed by blanks.
    if (!text.empty()) out.append(indent, ' ');
    column = indent;
  }
  return out;
}

std::string Paragraph(std::string_view text) { return Wrap(text, 0, 0); }

// "  -j, --jobs=N" and its description beside it, or below when long.
std::string OptionLine(const OptionSpec& o) {
  // Six blanks are as wide as "  -j, ", so long names line up whether or not there is a short one.
  std::string label = o.short_name ? std::string("  -") + o.short_name + ", " : std::string(6, ' ');
  label.append("--").append(o.long_name);
  if (!o.value.empty()) label.append("=").append(o.value);
  // At least two blanks must part label and description. "  -j, --jobs=N" has 14 characters and
  // gets 10 blanks; a label of 22 just fits, one of 23 puts the description on the next line.
  if (label.size() + 2 > kLabelWidth) {
    label += "\n";
    label.append(kLabelWidth, ' ');
  } else {
    label.append(kLabelWidth - label.size(), ' ');
  }
  return label + Wrap(o.help, kLabelWidth, kLabelWidth);
}

// `options` is a set of bits, one for each option id; the order of the lines is that of the table.
std::string OptionLines(unsigned options) {
  std::string out = "Options:\n";
  for (const OptionSpec& o : kOptionSpecs) {
    if (options & Bit(o.id)) out += OptionLine(o);
  }
  return out;
}

bool TakesFolders(const CommandSpec& c) { return (c.options & Bit(Opt::kRecursive)) != 0; }

std::string ProgramHelp() {
  std::string out =
      "Usage: kpxcheck [OPTIONS] COMMAND ARGS...\n"
      "       kpxcheck COMMAND --help\n\n";
  out += Paragraph(
      "Inspects and repairs the button pages of QT-6258 layout files (*.kpx), and reads their "
      "tables and indexes, without a window.");
  out += "\nCommands:\n";
  // Gathers the options of all commands as bits, so that one shared by several commands is listed
  // once.
  unsigned all = 0;
  for (const CommandSpec& c : kCommandSpecs) {
    std::string label = "  " + std::string(c.name) + " " + std::string(c.operands);
    label += label.size() + 2 > kLabelWidth ? "\n" + std::string(kLabelWidth, ' ')
                                            : std::string(kLabelWidth - label.size(), ' ');
    out += label + Wrap(c.summary, kLabelWidth, kLabelWidth);
    all |= c.options;
  }
  out += "\n" + OptionLines(all) + "\n";
  out += Paragraph(kFolderText) + "\n" + Paragraph(kStopText) + "\n";
  out += Paragraph("Exit status: 0 success, 1 findings remain, 2 error, " +
                   std::string(kStoppedStatus) + "; each command's --help gives its own.");
  return out;
}

std::string CommandHelp(const CommandSpec& c) {
  std::string out =
      "Usage: kpxcheck " + std::string(c.name) + " [OPTIONS] " + std::string(c.operands) + "\n\n";
  out += Paragraph(c.about) + "\n";
  if (TakesFolders(c)) out += Paragraph(kFolderText) + "\n" + Paragraph(kStopText) + "\n";
  out += OptionLines(c.options) + "\n";
  out += Paragraph("Exit status: " + std::string(c.exit_status));
  return out;
}

}  // namespace

// An empty command gives the general help. An unknown one gives an empty string, which main
// reports as an error, so a known command's text must not be empty.
std::string HelpText(const std::string& command) {
  if (command.empty()) return ProgramHelp();
  for (const CommandSpec& c : kCommandSpecs) {
    if (c.name == command) return CommandHelp(c);
  }
  return {};
}

}  // namespace kpxcheck
