// kpxcheck inspect / repair end to end: the binary on builder files, its
// JSON Lines and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "layout_files.h"

namespace inspection::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

// Filled by Kpxcheck, which has one body for Windows and one for POSIX, so that the tests can read
// a run the same way on both.
struct CliRun {
  // Stays -1 when no process could be started, which matches no status the tests expect.
  int status = -1;
  std::string out;
  std::string err;
  std::vector<json> lines;  // stdout parsed as JSON Lines
};

// Lines that do not begin with a brace are passed over, so plain text output leaves the list
// empty. A line that does begin with one but is not valid JSON makes json::parse throw, which
// fails the test.
void ParseLines(CliRun& run) {
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{")) run.lines.push_back(json::parse(line));
  }
}

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  // A length of -1 makes the count include the closing zero, which pop_back drops again below. If
  // the conversion fails n is 0, and the one-character buffer ends up as an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  out.pop_back();
  return out;
}

// Quoted for the C runtime's parser: backslashes count only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // The first argument is the program path and gets no space before it.
  if (!line.empty()) line += L' ';
  line += L'"';
  // Backslashes are held back until the next character shows whether they stand before a quote.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: the doubled ones are read as n, and the odd one
    // makes the quote literal. One backslash and a quote thus go out as three and a quote. Before
    // any other character they stay as they are.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

HANDLE Inheritable(const std::filesystem::path& path, bool write) {
  // The child can use the handle only if it is marked inheritable here and CreateProcessW is told
  // to pass handles on.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // CREATE_ALWAYS empties the output file, so nothing from an earlier run in the same directory is
  // left in it.
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Read as binary, so line ends reach the tests just as the program wrote them.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Arguments are UTF-8 and reach the program as the wide command line; no
// prefix command is needed here.
CliRun Kpxcheck(const TempDir& dir, const std::vector<std::string>& args,
                const std::string& stdin_text = "", const std::string& /*prefix*/ = "") {
  // The three file names are the same for each run in a directory, so runs there must follow one
  // another, and a result has to be read into CliRun before the next begins.
  const std::filesystem::path in_path = dir.path() / "stdin.txt";
  const std::filesystem::path out_path = dir.path() / "stdout.txt";
  const std::filesystem::path err_path = dir.path() / "stderr.txt";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the child's handle is opened. With no text the file is empty and the child meets the end of
  // input at once.
  std::ofstream(in_path, std::ios::binary) << (stdin_text.empty() ? "" : stdin_text + "\n");
  std::wstring line;
  AppendQuoted(line, Wide(KPXCHECK_PATH));
  for (const std::string& a : args) AppendQuoted(line, Wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(in_path, false);
  startup.hStdOutput = Inheritable(out_path, true);
  startup.hStdError = Inheritable(err_path, true);
  PROCESS_INFORMATION info{};
  CliRun run;
  // CreateProcessW may write into the command line, hence the modifiable buffer. With no
  // application name given, the program is taken from the first quoted argument.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &info)) {
    // Both the exit code and the output files are final only once the process has ended.
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    run.status = static_cast<int>(status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  // These are the parent's own handles, which must be closed whether or not the process started.
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(h);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  ParseLines(run);
  return run;
}
#else
// Inside single quotes the shell takes every character as it is, except the quote itself. That one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command goes through the shell, and popen hands back only standard output, so standard error
// is sent to a file and read afterwards. The prefix is put in unquoted, so that the shell splits
// it into words, and it has to end in a space.
CliRun Kpxcheck(const TempDir& dir, const std::vector<std::string>& args,
                const std::string& stdin_text = "", const std::string& prefix = "") {
  const std::string err_path = (dir.path() / "stderr.txt").string();
  std::string cmd;
  // The text is an argument of printf and not its format, so a percent sign in it is printed as it
  // stands.
  if (!stdin_text.empty()) cmd = "printf '%s\\n' " + Quote(stdin_text) + " | ";
  cmd += prefix + Quote(KPXCHECK_PATH);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(err_path);
  CliRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  // The status is still -1 here, which fails the caller's status check.
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int raw = ::pclose(pipe);
  // A pipeline's status is that of its last command, so this is the program's and not that of
  // printf.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(err_path);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  ParseLines(run);
  return run;
}
#endif

class CliTest : public ::testing::Test {
 protected:
  // Runs before each test, in a directory of its own, so a repair in one test does not change the
  // files of another. The faulty file has two buttons on 40 beside a valid 7, a second page
  // without faults, and MAIN, whose 99 is not to be reported.
  void SetUp() override {
    faulty_ =
        WriteLayout(dir_, "faulty.kpx",
                    {Button{"ABCDFront^Desk1", "OK.BTN", 40, 1, 2, 30, 40},
                     Button{"ABCDFront^Desk1", "HELP.BTN", 40, 31, 2, 60, 40},
                     B("ABCDFront^Desk1", "V7", 7), B("ABCDClean2", "A", 7), B("MAIN", "M", 99)});
    clean_ = WriteLayout(dir_, "clean.kpx", {B("ABCDClean2", "A", 7)}, {}, mklayout::Format::kJet4);
    std::vector<Button> full;
    // Takes 7, 9 and so on up to 35, which is 15 keys and leaves X on 99 no free slot to move to.
    for (int32_t k = 7; k <= 35; k += 2) full.push_back(B("ABCDFull", "V", k));
    full.push_back(B("ABCDFull", "X", 99));
    full_ = WriteLayout(dir_, "full.kpx", full);
  }
  TempDir dir_;
  std::string faulty_, clean_, full_;
};

TEST_F(CliTest, InspectJsonListsFaultyPagesAndTheClosingMessage) {
  // One file with findings is enough for status 1, although the other is clean.
  const CliRun run = Kpxcheck(dir_, {"inspect", "--json", faulty_, clean_});
  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_THAT(run.lines, SizeIs(2));
  // The invalid list has one entry for each button, so 40 appears twice, while the duplicate list
  // names each shared key once.
  const json expected_faulty = {{"file", faulty_},
                                {"format", "jet3"},
                                {"pages",
                                 {{{"page", "ABCDFront^Desk1"},
                                   {"device", "Front Desk"},
                                   {"id", "1"},
                                   {"invalid", {40, 40}},
                                   {"duplicate", {40}},
                                   {"status", "found"}}}},
                                {"message", "Inspection complete."}};
  EXPECT_EQ(run.lines[0], expected_faulty);
  // The empty list is spelled json::array() because bare braces would not build an empty array.
  const json expected_clean = {
      {"file", clean_},
      {"format", "jet4"},
      {"pages", json::array()},
      {"message", "No errors found in file: " + clean_ + ".  Inspection complete."}};
  EXPECT_EQ(run.lines[1], expected_clean);

  EXPECT_EQ(Kpxcheck(dir_, {"inspect", clean_}).status, 0);
}

TEST_F(CliTest, RepairJsonListsEveryRekeyedButtonAndLeavesNothingToFind) {
  // Taken before the dry run, which must report its changes and still leave every byte as it was.
  const std::vector<uint8_t> before = ReadBytes(faulty_);
  const CliRun dry = Kpxcheck(dir_, {"repair", "--dry-run", "--json", faulty_});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(ReadBytes(faulty_), before);

  const CliRun run = Kpxcheck(dir_, {"repair", "--json", faulty_});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_THAT(run.lines, SizeIs(1));
  const json& page = run.lines[0]["pages"][0];
  EXPECT_EQ(page["status"], "repaired");
  ASSERT_THAT(page["changes"], SizeIs(2));
  // The keys are gathered and sorted because the order in which changes are listed is not part of
  // this check. With 7 taken, the two buttons on 40 get the next free slots, 9 and 11.
  std::vector<int> new_keys;
  for (const json& c : page["changes"]) {
    EXPECT_EQ(c["old"], 40);
    new_keys.push_back(c["new"]);
    // The corners must be those the fixture gave this button, since they tell its place on the
    // page.
    if (c["button"] == "OK.BTN") {
      EXPECT_EQ(c["x1"], 1);
      EXPECT_EQ(c["y1"], 2);
      EXPECT_EQ(c["x2"], 30);
      EXPECT_EQ(c["y2"], 40);
    }
  }
  std::sort(new_keys.begin(), new_keys.end());
  EXPECT_EQ(new_keys, (std::vector<int>{9, 11}));
  EXPECT_EQ(run.lines[0]["message"], "Inspection complete.");
  // The dry run promised the same changes.
  EXPECT_EQ(dry.lines[0]["pages"], run.lines[0]["pages"]);

  // A second look at the written file shows that the repair reached the disk and was not merely
  // reported.
  const CliRun after = Kpxcheck(dir_, {"inspect", "--json", faulty_});
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.lines[0]["pages"], json::array());
}

// However the page repairs of a run are grouped into commits, the file ends
// the same, its index consistent, nothing left beside it; a bad count is
// refused before anything is opened.
TEST_F(CliTest, RepairWritesTheSameBytesWhateverItsCommitGrouping) {
  // Six pages each have four buttons on one invalid key, 40 to 45 by page, beside a valid 7, so
  // every page needs a repair that moves four buttons.
  std::vector<Button> buttons;
  for (int page = 0; page < 6; ++page) {
    const std::string name = "ABCDPage" + std::to_string(page);
    for (int b = 0; b < 4; ++b) buttons.push_back(B(name, "D" + std::to_string(b), 40 + page));
    buttons.push_back(B(name, "V", 7));
  }
  mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {});
  for (auto& table : spec.tables) {
    // With an index on keydata each new key also touches the index, whose state the check command
    // below is asked about.
    if (table.name == "BUTTONTB") table.indexes.push_back({"keydata", {"keydata"}, {}, false, false});
  }
  std::vector<uint8_t> first;
  // The run without the option comes first and sets the bytes the others are compared with. Groups
  // of 4 split the six pages into one full group and a rest of two, so a last group that is not
  // full is covered as well.
  for (const std::vector<std::string>& grouping :
       {std::vector<std::string>{}, {"--commit-every", "1"}, {"--commit-every", "4"}}) {
    // Each grouping starts from a newly written file, since the run before has already repaired
    // the old one.
    const std::string file = WriteSpec(dir_, "grouped.kpx", spec);
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), grouping.begin(), grouping.end());
    args.push_back(file);
    const CliRun run = Kpxcheck(dir_, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("could not")));
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    EXPECT_EQ(Kpxcheck(dir_, {"check", file}).status, 0);
    // This is the last duplicated button of the last page, so it belongs to the rest group when
    // commits take 4 pages.
    EXPECT_EQ(KeysOf(file, "ABCDPage5", "D3").size(), 1u);
    if (first.empty()) {
      first = ReadBytes(file);
    } else {
      EXPECT_EQ(ReadBytes(file), first) << grouping.back();
    }
  }
  // Zero, a word and an empty text: the message has to name the option each time, and the status
  // is that of an error, not of a finding.
  for (const char* bad : {"0", "x", ""}) {
    const CliRun run = Kpxcheck(dir_, {"repair", "--commit-every", bad, faulty_});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_THAT(run.err, HasSubstr("--commit-every")) << bad;
  }
}

// Two buttons on 9 beside a valid 7: the first copy gets slot 9 back. It is
// still listed, but as keeping its key, not as a change "9 -> 9".
TEST_F(CliTest, DuplicateThatGetsItsOwnSlotBackIsShownAsKeepingItsKey) {
  const std::string file =
      WriteLayout(dir_, "kept.kpx",
                  {B("ABCDBar2", "BEER.BTN", 7), B("ABCDBar2", "WINE.BTN", 9),
                   B("ABCDBar2", "RED.BTN", 9)});
  // Copied before the first repair, so that the text run meets the same faults as the JSON run.
  const std::string copy = (dir_.path() / "kept-text.kpx").string();
  std::filesystem::copy_file(file, copy);

  const CliRun run = Kpxcheck(dir_, {"repair", "--json", file});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_THAT(run.lines, SizeIs(1));
  // Keyed by the new key, so the check does not depend on which of the two buttons is listed
  // first.
  std::map<int, bool> changed_by_new_key;
  for (const json& c : run.lines[0]["pages"][0]["changes"]) {
    EXPECT_EQ(c["old"], 9);
    changed_by_new_key[c["new"]] = c["changed"];
  }
  EXPECT_EQ(changed_by_new_key, (std::map<int, bool>{{9, false}, {11, true}}));

  const CliRun text = Kpxcheck(dir_, {"repair", copy});
  EXPECT_EQ(text.status, 0) << text.err;
  // The colon and the line end fix the whole tail of the line, so a longer number such as 90 would
  // not match.
  EXPECT_THAT(text.out, HasSubstr(": keeps 9\n"));
  EXPECT_THAT(text.out, HasSubstr(": 9 -> 11\n"));
  EXPECT_THAT(text.out, Not(HasSubstr("9 -> 9")));
}

TEST_F(CliTest, UnrepairablePageExitsOneAndLeavesTheFileAlone) {
  // The page stays faulty, so the status is 1 as for findings, and with nothing to repair no byte
  // of the file may change.
  const std::vector<uint8_t> before = ReadBytes(full_);
  const CliRun run = Kpxcheck(dir_, {"repair", "--json", full_});
  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_THAT(run.lines, SizeIs(1));
  EXPECT_EQ(run.lines[0]["pages"][0]["status"], "unrepairable");
  EXPECT_EQ(run.lines[0]["pages"][0]["changes"], json::array());
  EXPECT_EQ(ReadBytes(full_), before);

  // The same file can be used again because the run above left it as it was.
  const CliRun text = Kpxcheck(dir_, {"repair", full_});
  EXPECT_EQ(text.status, 1);
  EXPECT_THAT(text.out, HasSubstr("could not be repaired"));
}

TEST_F(CliTest, ErrorsGiveNumberAndTextAndExitTwo) {
  {
    std::ofstream junk(dir_.path() / "junk.kpx");
    junk << std::string(3000, 'j');
  }
  const std::string junk = (dir_.path() / "junk.kpx").string();
  const CliRun run = Kpxcheck(dir_, {"inspect", "--json", junk, clean_});
  // The error decides the status even though the clean file after it was inspected without
  // trouble.
  EXPECT_EQ(run.status, 2);
  ASSERT_THAT(run.lines, SizeIs(2));
  EXPECT_EQ(run.lines[0]["file"], junk);
  EXPECT_EQ(run.lines[0]["error"]["number"], 3343);
  EXPECT_TRUE(run.lines[0]["error"]["text"].is_string());
  // The next file is still inspected.
  EXPECT_EQ(run.lines[1]["pages"], json::array());

  // The password arrives on standard input as a line of its own.
  const CliRun wrong = Kpxcheck(dir_, {"repair", "--password-stdin", "--json", faulty_}, "0000");
  EXPECT_EQ(wrong.status, 2);
  ASSERT_THAT(wrong.lines, SizeIs(1));
  EXPECT_EQ(wrong.lines[0]["error"]["number"], 3031);
  // The path is cut out first, because a temporary directory's name might itself contain 0000 and
  // look like a printed password. Each pass shortens the text, so the loop ends as long as the
  // path is not empty.
  std::string printed = wrong.out + wrong.err;
  for (size_t at; (at = printed.find(faulty_)) != std::string::npos;)
    printed.erase(at, faulty_.size());
  EXPECT_THAT(printed, Not(HasSubstr("0000")));

  // Without --json the error is expected on standard error instead of in a line of output.
  const CliRun text = Kpxcheck(dir_, {"inspect", junk});
  EXPECT_EQ(text.status, 2);
  EXPECT_THAT(text.err, HasSubstr("error 3343"));
}

// Names outside the ANSI code page (Ω is in none of the Western ones) reach
// the engine intact, named directly or found in a folder given by name, and
// messages give them back as they were typed.
TEST_F(CliTest, NonAsciiFolderAndFileNamesAreOpenedAndNamed) {
  namespace fs = std::filesystem;
  // The u8 literals make the path from UTF-8, independent of the code page the test runs under.
  const fs::path above = dir_.path() / fs::path(u8"Äußere Ω");
  const fs::path folder = above / fs::path(u8"Grüße Ordner Ω");
  fs::create_directories(folder);
  fs::copy_file(faulty_, folder / fs::path(u8"Ω-Taste.kpx"));
  // u8string gives char8_t text, which is copied byte by byte into the plain string that Kpxcheck
  // takes.
  const auto utf8 = [](const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
  };
  const std::string path = utf8(folder / fs::path(u8"Ω-Taste.kpx"));

  const CliRun inspect = Kpxcheck(dir_, {"inspect", "--json", path});
  EXPECT_EQ(inspect.status, 1) << inspect.err;
  ASSERT_THAT(inspect.lines, SizeIs(1));
  EXPECT_EQ(inspect.lines[0]["file"], path);
  // The folder by name, and the folder walked from above it.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"inspect", "--json", utf8(folder)}, {"inspect", "--json", "-r", utf8(above)}}) {
    const CliRun run = Kpxcheck(dir_, args);
    EXPECT_EQ(run.status, 1) << args.back() << ": " << run.out << run.err;
    // Naming a folder adds a summary line after the file's own line, hence two lines where the
    // file named directly gave one.
    ASSERT_THAT(run.lines, SizeIs(2)) << args.back();
    EXPECT_EQ(run.lines[0]["file"], path);
    EXPECT_EQ(run.lines[1]["summary"]["with_findings"], 1);
  }
  // The runs so far only inspected, so the copy still has its faults; this repairs them, and the
  // inspection after it must return 0.
  const CliRun repair = Kpxcheck(dir_, {"repair", utf8(folder)});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_THAT(repair.out, HasSubstr(path + " ("));
  EXPECT_EQ(Kpxcheck(dir_, {"inspect", path}).status, 0);

  // The folder exists and only the file does not, so the error is about the name, which must come
  // back intact in the message.
  const std::string missing = utf8(folder / fs::path(u8"Ω-fehlt.kpx"));
  const CliRun gone = Kpxcheck(dir_, {"inspect", "--json", missing});
  EXPECT_EQ(gone.status, 2);
  ASSERT_THAT(gone.lines, SizeIs(1));
  EXPECT_EQ(gone.lines[0]["error"]["number"], 3024);
  EXPECT_THAT(gone.lines[0]["error"]["text"].get<std::string>(), HasSubstr(missing));
}

TEST_F(CliTest, ReadOnlyFileIsInspectedButRepairIsRefused) {
  // Replaces the permissions, which leaves no one the right to write.
  std::filesystem::permissions(faulty_, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  std::string prefix;
#ifndef _WIN32  // the read-only attribute binds every user of Windows
  // Root may write any file: run as an ordinary user where that is possible.
  if (::geteuid() == 0) {
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv as root";
    // The ordinary user must be able to enter the test's directory and read the file in it, which
    // a directory private to root would prevent.
    std::filesystem::permissions(
        dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
    // Changes user and group and drops the extra groups for the program alone. The shell around it
    // keeps root's rights and can still create stderr.txt in the directory. The closing space
    // parts the prefix from the program path.
    prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
#endif
  const std::vector<uint8_t> before = ReadBytes(faulty_);
  const CliRun inspect = Kpxcheck(dir_, {"inspect", "--json", faulty_}, "", prefix);
  // Status 1 means the faults were found, so inspecting must not ask for the right to write.
  EXPECT_EQ(inspect.status, 1) << inspect.err;
  const CliRun repair = Kpxcheck(dir_, {"repair", "--json", faulty_}, "", prefix);
  EXPECT_EQ(repair.status, 2) << repair.err;
  ASSERT_THAT(repair.lines, SizeIs(1));
  EXPECT_EQ(repair.lines[0]["error"]["number"], 3027);
  EXPECT_THAT(repair.lines[0]["error"]["text"].get<std::string>(), HasSubstr("read-only"));
  EXPECT_EQ(ReadBytes(faulty_), before);
}

}  // namespace
}  // namespace inspection::testing
