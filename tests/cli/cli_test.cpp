// kpxcheck inspect / repair end to end: the binary on builder files, its
// JSON Lines and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include "layoutfile/os/windows_text.h"
#else
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "inspection/layout_files.h"
#include "lock_holder.h"
#include "layoutfile/os/lock_file.h"
#include "layoutfile/database.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/index/text_key_tables.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/row.h"
#include "layoutfile/table/usage_map.h"
#include "layoutfile/table/catalog.h"
#include "layoutfile/table/page_edits.h"
#include "layoutfile/table/table_def_io.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/synthetic.h"
#include "layoutfile/util/text.h"

namespace inspection::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<json> lines;  // stdout parsed as JSON Lines
};

void ParseLines(CliRun& run) {
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("{")) continue;
    // A help text may start a line with a brace too.
    json parsed = json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) run.lines.push_back(std::move(parsed));
  }
}

#ifdef _WIN32
HANDLE Inheritable(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Arguments are UTF-8 and reach the program as the wide command line; no
// prefix command is needed here.
CliRun Kpxcheck(const TempDir& dir, const std::vector<std::string>& args,
                const std::string& stdin_text = "", const std::string& /*prefix*/ = "") {
  const std::filesystem::path in_path = dir.path() / "stdin.txt";
  const std::filesystem::path out_path = dir.path() / "stdout.txt";
  const std::filesystem::path err_path = dir.path() / "stderr.txt";
  std::ofstream(in_path, std::ios::binary) << (stdin_text.empty() ? "" : stdin_text + "\n");
  std::wstring line;
  layoutfile::AppendQuotedArgument(line, layoutfile::Widen(KPXCHECK_PATH));
  for (const std::string& a : args) layoutfile::AppendQuotedArgument(line, layoutfile::Widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(in_path, false);
  startup.hStdOutput = Inheritable(out_path, true);
  startup.hStdError = Inheritable(err_path, true);
  PROCESS_INFORMATION info{};
  CliRun run;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &info)) {
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    run.status = static_cast<int>(status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(h);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  ParseLines(run);
  return run;
}
#else
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CliRun Kpxcheck(const TempDir& dir, const std::vector<std::string>& args,
                const std::string& stdin_text = "", const std::string& prefix = "",
                const std::string& program = KPXCHECK_PATH) {
  const std::string err_path = (dir.path() / "stderr.txt").string();
  std::string cmd;
  if (!stdin_text.empty()) cmd = "printf '%s\\n' " + Quote(stdin_text) + " | ";
  cmd += prefix + Quote(program);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(err_path);
  CliRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(err_path);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  ParseLines(run);
  return run;
}
#endif

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faulty_ =
        WriteLayout(dir_, "faulty.kpx",
                    {Button{"ABCDFront^Desk1", "OK.BTN", 40, 1, 2, 30, 40},
                     Button{"ABCDFront^Desk1", "HELP.BTN", 40, 31, 2, 60, 40},
                     B("ABCDFront^Desk1", "V7", 7), B("ABCDClean2", "A", 7), B("MAIN", "M", 99)});
    clean_ = WriteLayout(dir_, "clean.kpx", {B("ABCDClean2", "A", 7)}, {}, mklayout::Format::kJet4);
    std::vector<Button> full;
    for (int32_t k = 7; k <= 35; k += 2) full.push_back(B("ABCDFull", "V", k));
    full.push_back(B("ABCDFull", "X", 99));
    full_ = WriteLayout(dir_, "full.kpx", full);
  }
  TempDir dir_;
  std::string faulty_, clean_, full_;
};

TEST_F(CliTest, InspectJsonListsFaultyPagesAndTheClosingMessage) {
  const CliRun run = Kpxcheck(dir_, {"inspect", "--json", faulty_, clean_});
  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_THAT(run.lines, SizeIs(2));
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
  const json expected_clean = {
      {"file", clean_},
      {"format", "jet4"},
      {"pages", json::array()},
      {"message", "No errors found in file: " + clean_ + ".  Inspection complete."}};
  EXPECT_EQ(run.lines[1], expected_clean);

  EXPECT_EQ(Kpxcheck(dir_, {"inspect", clean_}).status, 0);
}

TEST_F(CliTest, RepairJsonListsEveryRekeyedButtonAndLeavesNothingToFind) {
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
  std::vector<int> new_keys;
  for (const json& c : page["changes"]) {
    EXPECT_EQ(c["old"], 40);
    new_keys.push_back(c["new"]);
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

  const CliRun after = Kpxcheck(dir_, {"inspect", "--json", faulty_});
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.lines[0]["pages"], json::array());
}

// Page names holding every character of code page 1252 (Jet 3) and one of
// every stretch of 256 code points the sort order places (Jet 4), under a
// unique (pagename, keydata) index and a descending one on the page name:
// the builder keys them, the check compares every entry, and a repair that
// re-keys a button of each page leaves the indexes consistent.
TEST_F(CliTest, RepairRekeysPagesOfAnyCharacterUnderAUniquePageKeyIndex) {
  for (const mklayout::Format format : {mklayout::Format::kJet3, mklayout::Format::kJet4}) {
    const bool jet3 = format == mklayout::Format::kJet3;
    SCOPED_TRACE(jet3 ? "Jet 3" : "Jet 4");
    std::vector<uint32_t> chars;
    if (jet3) {
      for (uint32_t b = 0x21; b <= 0xFF; ++b) {
        // The five bytes the code page leaves undefined cannot be written
        // as text (their keys are held against the real files instead).
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        const char byte = static_cast<char>(b);
        const std::string utf8 = layoutfile::DecodeCodePage(std::string_view(&byte, 1), 1252);
        uint32_t cp = static_cast<uint8_t>(utf8[0]);
        if (utf8.size() > 1) cp &= 0xFFu >> (utf8.size() + 1);
        for (size_t k = 1; k < utf8.size(); ++k) cp = cp << 6 | (static_cast<uint8_t>(utf8[k]) & 0x3F);
        chars.push_back(cp);
      }
    } else {
      for (uint32_t block = 0; block < 0x10000; block += 0x100) {
        for (uint32_t cp = std::max<uint32_t>(block, 0x21); cp < block + 0x100; ++cp) {
          const auto codes = layoutfile::GeneralSortCodes(layoutfile::JetVersion::kJet4, cp);
          if (codes && codes->kind != layoutfile::CodeKind::kIgnored) {
            chars.push_back(cp);
            break;
          }
        }
      }
    }
    std::vector<Button> buttons;
    std::vector<std::string> pages;
    for (size_t i = 0; i < chars.size(); i += 40) {
      std::string name = "ABCD";
      for (size_t k = i; k < std::min(chars.size(), i + 40); ++k) layoutfile::AppendUtf8(name, chars[k]);
      pages.push_back(name);
      buttons.push_back(B(name, "D", 40));  // not a key of the keypad: re-keyed
      buttons.push_back(B(name, "V", 7));
    }
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {}, format);
    for (auto& table : spec.tables) {
      if (table.name != "BUTTONTB") continue;
      table.indexes.push_back({"page_key", {"pagename", "keydata"}, {}, true, false});
      table.indexes.push_back({"page_desc", {"pagename"}, {false}, false, false});
    }
    const std::string file = WriteSpec(dir_, jet3 ? "any3.kpx" : "any4.kpx", spec);
    auto all_compared = [&](const char* when) {
      const CliRun check = Kpxcheck(dir_, {"check", "--json", file});
      EXPECT_EQ(check.status, 0) << when << check.out << check.err;
      ASSERT_THAT(check.lines, SizeIs(1)) << check.out;
      EXPECT_EQ(check.lines[0]["healthy"], true) << when << check.out;
      std::set<std::string> compared;
      for (const json& idx : check.lines[0]["indexes"]) {
        EXPECT_EQ(idx["keys_compared"], true) << when << idx.dump();
        if (idx["table"] == "BUTTONTB") compared.insert(idx["index"].get<std::string>());
      }
      EXPECT_TRUE(compared.count("page_key") && compared.count("page_desc")) << check.out;
    };
    all_compared("before the repair: ");
    const CliRun run = Kpxcheck(dir_, {"repair", "--json", file});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_THAT(run.lines, SizeIs(1));
    EXPECT_THAT(run.lines[0]["pages"], SizeIs(pages.size()));
    for (const json& page : run.lines[0]["pages"]) EXPECT_EQ(page["status"], "repaired") << page.dump();
    all_compared("after the repair: ");
    for (const std::string& page : pages) {
      const std::vector<int64_t> keys = KeysOf(file, page, "D");
      ASSERT_THAT(keys, SizeIs(1)) << page;
      EXPECT_NE(keys[0], 40) << page;
    }
  }
}

// However the page repairs of a run are grouped into commits, the file ends
// the same, its index consistent, nothing left beside it; a bad count is
// refused before anything is opened.
TEST_F(CliTest, RepairWritesTheSameBytesWhateverItsCommitGrouping) {
  std::vector<Button> buttons;
  for (int page = 0; page < 6; ++page) {
    const std::string name = "ABCDPage" + std::to_string(page);
    for (int b = 0; b < 4; ++b) buttons.push_back(B(name, "D" + std::to_string(b), 40 + page));
    buttons.push_back(B(name, "V", 7));
  }
  mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {});
  for (auto& table : spec.tables) {
    if (table.name == "BUTTONTB")
      table.indexes.push_back({"keydata", {"keydata"}, {}, false, false});
  }
  std::vector<uint8_t> first;
  for (const std::vector<std::string>& grouping :
       {std::vector<std::string>{}, {"--commit-every", "1"}, {"--commit-every", "4"}}) {
    const std::string file = WriteSpec(dir_, "grouped.kpx", spec);
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), grouping.begin(), grouping.end());
    args.push_back(file);
    const CliRun run = Kpxcheck(dir_, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("could not")));
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    EXPECT_EQ(Kpxcheck(dir_, {"check", file}).status, 0);
    EXPECT_EQ(KeysOf(file, "ABCDPage5", "D3").size(), 1u);
    if (first.empty()) {
      first = ReadBytes(file);
    } else {
      EXPECT_EQ(ReadBytes(file), first) << grouping.back();
    }
  }
  for (const char* bad : {"0", "x", ""}) {
    const CliRun run = Kpxcheck(dir_, {"repair", "--commit-every", bad, faulty_});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_THAT(run.err, HasSubstr("--commit-every")) << bad;
  }
}

// Two buttons on 9 beside a valid 7: the first copy gets slot 9 back. It is
// still listed, but as keeping its key, not as a change "9 -> 9".
TEST_F(CliTest, DuplicateThatGetsItsOwnSlotBackIsShownAsKeepingItsKey) {
  const std::string file = WriteLayout(
      dir_, "kept.kpx",
      {B("ABCDBar2", "BEER.BTN", 7), B("ABCDBar2", "WINE.BTN", 9), B("ABCDBar2", "RED.BTN", 9)});
  const std::string copy = (dir_.path() / "kept-text.kpx").string();
  std::filesystem::copy_file(file, copy);

  const CliRun run = Kpxcheck(dir_, {"repair", "--json", file});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_THAT(run.lines, SizeIs(1));
  std::map<int, bool> changed_by_new_key;
  for (const json& c : run.lines[0]["pages"][0]["changes"]) {
    EXPECT_EQ(c["old"], 9);
    changed_by_new_key[c["new"]] = c["changed"];
  }
  EXPECT_EQ(changed_by_new_key, (std::map<int, bool>{{9, false}, {11, true}}));

  const CliRun text = Kpxcheck(dir_, {"repair", copy});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr(": keeps 9\n"));
  EXPECT_THAT(text.out, HasSubstr(": 9 -> 11\n"));
  EXPECT_THAT(text.out, Not(HasSubstr("9 -> 9")));
  // The one that keeps its key is not counted as re-keyed.
  EXPECT_THAT(text.out, HasSubstr("repaired, 1 button(s) re-keyed, 1 kept:\n"));
}

// A button without a name reads "(no name)" in the text; --json keeps the
// name as stored.
TEST_F(CliTest, NamelessButtonIsShownAsNoName) {
  const std::string file = WriteLayout(
      dir_, "nameless.kpx", {B("ABCDBar2", "", 40), B("ABCDBar2", "WINE.BTN", 7)});
  const std::string copy = (dir_.path() / "nameless-text.kpx").string();
  std::filesystem::copy_file(file, copy);
  const CliRun json_run = Kpxcheck(dir_, {"repair", "--json", file});
  ASSERT_THAT(json_run.lines, SizeIs(1));
  EXPECT_EQ(json_run.lines[0]["pages"][0]["changes"][0]["button"], "");
  const CliRun text = Kpxcheck(dir_, {"repair", copy});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("repaired, 1 button(s) re-keyed:\n      (no name) ("));
}

TEST_F(CliTest, UnrepairablePageExitsOneAndLeavesTheFileAlone) {
  const std::vector<uint8_t> before = ReadBytes(full_);
  const CliRun run = Kpxcheck(dir_, {"repair", "--json", full_});
  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_THAT(run.lines, SizeIs(1));
  EXPECT_EQ(run.lines[0]["pages"][0]["status"], "unrepairable");
  EXPECT_EQ(run.lines[0]["pages"][0]["changes"], json::array());
  // Why: one button to re-key, every odd slot held by a valid button.
  const json why = {{"faulty_buttons", 1},
                    {"free_slots", 0},
                    {"reason", "more faulty buttons than free key slots"}};
  EXPECT_EQ(run.lines[0]["pages"][0]["unrepairable"], why);
  EXPECT_EQ(
      Kpxcheck(dir_, {"repair", "--dry-run", "--json", full_}).lines[0]["pages"][0]["unrepairable"],
      why);
  EXPECT_EQ(ReadBytes(full_), before);

  // The text gives the same figures, every line within 80 columns.
  for (const bool dry : {false, true}) {
    const CliRun text = dry ? Kpxcheck(dir_, {"repair", "--dry-run", full_})
                            : Kpxcheck(dir_, {"repair", full_});
    EXPECT_EQ(text.status, 1);
    EXPECT_THAT(text.out, HasSubstr(std::string("    could not be repaired") +
                                    (dry ? ":\n" : ", nothing written:\n") +
                                    "      more faulty buttons than free key slots\n"
                                    "      faulty buttons: 1, free key slots: 0\n"))
        << text.out;
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("    ")) {
        EXPECT_LE(line.size(), 80u) << line;
      }
    }
  }
}

TEST_F(CliTest, ErrorsGiveNumberAndTextAndExitTwo) {
  {
    std::ofstream junk(dir_.path() / "junk.kpx");
    junk << std::string(3000, 'j');
  }
  const std::string junk = (dir_.path() / "junk.kpx").string();
  const CliRun run = Kpxcheck(dir_, {"inspect", "--json", junk, clean_});
  EXPECT_EQ(run.status, 2);
  ASSERT_THAT(run.lines, SizeIs(2));
  EXPECT_EQ(run.lines[0]["file"], junk);
  EXPECT_EQ(run.lines[0]["error"]["number"], 3343);
  EXPECT_TRUE(run.lines[0]["error"]["text"].is_string());
  // The next file is still inspected.
  EXPECT_EQ(run.lines[1]["pages"], json::array());

  const CliRun wrong = Kpxcheck(dir_, {"repair", "--password-stdin", "--json", faulty_}, "0000");
  EXPECT_EQ(wrong.status, 2);
  ASSERT_THAT(wrong.lines, SizeIs(1));
  EXPECT_EQ(wrong.lines[0]["error"]["number"], 3031);
  std::string printed = wrong.out + wrong.err;
  for (size_t at; (at = printed.find(faulty_)) != std::string::npos;)
    printed.erase(at, faulty_.size());
  EXPECT_THAT(printed, Not(HasSubstr("0000")));

  const CliRun text = Kpxcheck(dir_, {"inspect", junk});
  EXPECT_EQ(text.status, 2);
  EXPECT_THAT(text.err, HasSubstr("error 3343"));
}

// Names outside the ANSI code page (Ω is in none of the Western ones) reach
// the engine intact, named directly or found in a folder given by name, and
// messages give them back as they were typed.
TEST_F(CliTest, NonAsciiFolderAndFileNamesAreOpenedAndNamed) {
  namespace fs = std::filesystem;
  const fs::path above = dir_.path() / fs::path(u8"Äußere Ω");
  const fs::path folder = above / fs::path(u8"Grüße Ordner Ω");
  fs::create_directories(folder);
  fs::copy_file(faulty_, folder / fs::path(u8"Ω-Taste.kpx"));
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
    ASSERT_THAT(run.lines, SizeIs(2)) << args.back();
    EXPECT_EQ(run.lines[0]["file"], path);
    EXPECT_EQ(run.lines[1]["summary"]["with_findings"], 1);
  }
  const CliRun repair = Kpxcheck(dir_, {"repair", utf8(folder)});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_THAT(repair.out, HasSubstr(path + " ("));
  EXPECT_EQ(Kpxcheck(dir_, {"inspect", path}).status, 0);

  const std::string missing = utf8(folder / fs::path(u8"Ω-fehlt.kpx"));
  const CliRun gone = Kpxcheck(dir_, {"inspect", "--json", missing});
  EXPECT_EQ(gone.status, 2);
  ASSERT_THAT(gone.lines, SizeIs(1));
  EXPECT_EQ(gone.lines[0]["error"]["number"], 3024);
  EXPECT_THAT(gone.lines[0]["error"]["text"].get<std::string>(), HasSubstr(missing));
}

// The command line read as GNU programs read theirs: every spelling of an
// option gives the same run, help and version go to standard output.
TEST_F(CliTest, CommandLineIsReadTheGnuWay) {
  namespace fs = std::filesystem;
  const fs::path folder = dir_.path() / "folder";
  fs::create_directories(folder / "sub");
  fs::copy_file(faulty_, folder / "sub" / "f.kpx");
  fs::copy_file(clean_, folder / "c.kpx");
  const std::string f = folder.string();
  const CliRun reference = Kpxcheck(dir_, {"inspect", "--json", "--recursive", "--jobs", "2", f});
  EXPECT_EQ(reference.status, 1) << reference.err;
  ASSERT_THAT(reference.lines, SizeIs(3));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"inspect", "--json", "-rj2", f},
                                             {"inspect", "--json", "-r", "-j2", f},
                                             {"--json", "inspect", "--jobs=2", "-r", f},
                                             {"inspect", "-rj", "2", "--json", "--", f}}) {
    const CliRun run = Kpxcheck(dir_, args);
    EXPECT_EQ(run.out, reference.out) << args[2];
    EXPECT_EQ(run.status, reference.status) << args[2];
  }
  // After "--" a name that starts with a dash is a file (here one that the
  // working folder does not hold).
  const CliRun dash = Kpxcheck(dir_, {"inspect", "--json", "--", "-dash.kpx"});
  ASSERT_THAT(dash.lines, SizeIs(1)) << dash.err;
  EXPECT_EQ(dash.lines[0]["file"], "-dash.kpx");
  EXPECT_EQ(dash.lines[0]["error"]["number"], 3024);

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kpxcheck [OPTIONS] COMMAND", ""},
      {{"repair", "--help"}, 0, "Usage: kpxcheck repair [OPTIONS] FILE|FOLDER...", ""},
      {{"check", "-h"}, 0, "JSON Lines", ""},
      {{"help", "render"}, 0, "-o, --output=OUT.png", ""},
      {{"--version"}, 0, "kpxcheck 0.9.9\n", ""},
      {{"inspect", "--jobs=0", faulty_}, 2, "", "--jobs takes a number of workers from 1 to 9999"},
      {{"inspect", "-jx", faulty_}, 2, "", "-j takes a number of workers"},
      {{"inspect", faulty_, "-j"}, 2, "", "-j needs a value (N)"},
      {{"inspect", "--json=yes", faulty_}, 2, "", "--json takes no value"},
      {{"inspect", "--frobnicate", faulty_}, 2, "", "unknown option --frobnicate"},
      {{"inspect", "-rx", faulty_}, 2, "", "unknown option -x"},
      {{"inspect", "--dry-run", faulty_}, 2, "", "inspect does not take --dry-run"},
      {{"tables", "-r", faulty_}, 2, "", "tables does not take -r"},
      {{"nonsense", "--help"}, 2, "", "unknown command nonsense"},
  };
  for (const Case& c : cases) {
    const CliRun run = Kpxcheck(dir_, c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back() << "\n" << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.out)) << c.args[0] << " " << c.args.back();
    EXPECT_THAT(run.err, HasSubstr(c.err)) << c.args[0] << " " << c.args.back();
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << c.args[0];
    }
  }

  // --report=FILE and --commit-every=N as well as with a blank.
  const std::string copy = (dir_.path() / "equals.kpx").string();
  fs::copy_file(full_, copy);
  EXPECT_EQ(Kpxcheck(dir_, {"repair", "--commit-every=1", "--password-stdin", copy}, "2913").status,
            1);
}

// Where one-byte faults go in a layout file with an index on keydata: the
// first leaf of the tree (one with a leaf after it) and the maps around it.
struct IndexFaultSites {
  uint32_t page_size = 0;
  uint32_t leaf = 0;
  size_t key_byte = 0;    // file offsets
  size_t next_pointer = 0;
  size_t free_space = 0;
  size_t owner = 0;
  size_t pointer_row = 0;  // the row byte of the leaf's first entry's row pointer
  size_t global_bit = 0;   // the leaf's byte in the global map of free pages
  size_t free_map_bit = 0;  // the leaf's byte in the table's free-space map
  uint8_t global_mask = 0;
  uint8_t free_map_mask = 0;
};

IndexFaultSites FindIndexFaultSites(const std::string& path) {
  namespace lf = layoutfile;
  auto db = lf::Database::Open(path, lf::OpenOptions{"2913"});
  const lf::Pager& pager = db->pager();
  const lf::FormatConstants& f = db->format();
  const lf::TableDef& table = db->Table("BUTTONTB");
  IndexFaultSites s;
  s.page_size = f.page_size;
  // Down the first children to the first leaf.
  uint32_t page = table.real_indexes.at(0).root_page;
  EXPECT_EQ(pager.Read(page)->bytes[0], lf::page_type::kIndexNode) << "the tree has one leaf";
  while (pager.Read(page)->bytes[0] == lf::page_type::kIndexNode) {
    const auto node = pager.Read(page);
    const uint32_t first_end = lf::ReadIndexEntryEnds(node->bytes, f).ends.at(0);
    page = lf::LoadU32BigEndian(node->bytes.data() + first_end - 4);
  }
  s.leaf = page;
  const auto leaf = pager.Read(page);
  EXPECT_NE(leaf->view().U32(f.idx_next_page), 0u);
  const size_t at = size_t{page} * f.page_size;
  s.key_byte = at + f.idx_entries_start + 1;
  s.next_pointer = at + f.idx_next_page;
  s.free_space = at + 2;
  s.owner = at + 4;
  s.pointer_row = at + lf::ReadIndexEntryEnds(leaf->bytes, f).ends.at(0) - 1;
  // The leaf's bit in an inline map at `pg_row`.
  auto bit = [&](uint32_t pg_row, size_t& byte, uint8_t& mask) {
    const auto holder = pager.Read(lf::PageOf(pg_row));
    const lf::RowSlot slot = lf::ReadRowSlot(pager, *holder, lf::RowOf(pg_row));
    ASSERT_EQ(holder->bytes[slot.start], lf::usage_map::kInline);
    const uint32_t start = holder->view().U32(slot.start + 1);
    ASSERT_GE(s.leaf, start);
    const lf::MapBitPlace place = lf::PlaceOfBit(s.leaf - start);
    ASSERT_LT(lf::usage_map::kInlineHeader + place.byte, slot.end - slot.start);
    byte = size_t{lf::PageOf(pg_row)} * f.page_size + slot.start + lf::usage_map::kInlineHeader +
           place.byte;
    mask = place.mask;
  };
  bit(lf::MakePgRow(lf::usage_map::kGlobalMapPage, 0), s.global_bit, s.global_mask);
  bit(table.free_map, s.free_map_bit, s.free_map_mask);
  return s;
}

// One changed byte in an index page or a map, each caught by check: exit
// status 1 and a problem naming what is wrong, in both formats.
TEST_F(CliTest, CheckFlagsOneByteFaultsOfAnIndexAndItsMaps) {
  namespace fs = std::filesystem;
  struct Fault {
    std::string name;
    std::function<void(std::vector<uint8_t>&, const IndexFaultSites&)> damage;
    std::function<std::string(const IndexFaultSites&)> told;
  };
  const auto leaf = [](const IndexFaultSites& s) { return std::to_string(s.leaf); };
  const std::vector<Fault> faults = {
      {"key byte", [](auto& b, const auto& s) { b[s.key_byte] ^= 0x01; },
       [&](const auto& s) { return "leaf " + leaf(s) + " holds an entry ("; }},
      {"next pointer", [](auto& b, const auto& s) { b[s.next_pointer] ^= 0x01; },
       [&](const auto& s) { return "index page " + leaf(s) + " names page "; }},
      {"free space", [](auto& b, const auto& s) { b[s.free_space] ^= 0x01; },
       [&](const auto& s) { return "index page " + leaf(s) + " records "; }},
      {"owner", [](auto& b, const auto& s) { b[s.owner] ^= 0x01; },
       [&](const auto& s) { return "index page " + leaf(s) + " belongs to the table at page "; }},
      {"row of a row pointer", [](auto& b, const auto& s) { b[s.pointer_row] ^= 0x01; },
       [&](const auto& s) { return "leaf " + leaf(s) + " holds an entry ("; }},
      {"leaf marked free", [](auto& b, const auto& s) { b[s.global_bit] |= s.global_mask; },
       [&](const auto& s) {
         return "index page " + leaf(s) + " is in use, but the global usage map (page 1) marks it free";
       }},
      {"leaf claimed by the free-space map",
       [](auto& b, const auto& s) { b[s.free_map_bit] |= s.free_map_mask; },
       [&](const auto& s) {
         return "page " + leaf(s) + " is claimed by both the free-space map of table 'BUTTONTB' "
                "and the usage map of index 'keydata' of table 'BUTTONTB'";
       }},
  };
  for (const mklayout::Format format : {mklayout::Format::kJet3, mklayout::Format::kJet4}) {
    mklayout::SyntheticOptions o;
    o.pages = 40;
    o.format = format;
    o.index_keydata = true;
    const fs::path intact = dir_.path() / "indexed.kpx";
    mklayout::WriteFile(mklayout::SyntheticLayout(o), intact);
    const CliRun clean = Kpxcheck(dir_, {"check", intact.string()});
    ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
    const IndexFaultSites sites = FindIndexFaultSites(intact.string());
    const std::vector<uint8_t> bytes = ReadBytes(intact.string());
    for (const Fault& fault : faults) {
      SCOPED_TRACE(fault.name + (format == mklayout::Format::kJet3 ? " (Jet 3)" : " (Jet 4)"));
      std::vector<uint8_t> damaged = bytes;
      fault.damage(damaged, sites);
      ASSERT_NE(damaged, bytes);
      const fs::path copy = dir_.path() / "damaged.kpx";
      std::ofstream(copy, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(damaged.data()),
                 static_cast<std::streamsize>(damaged.size()));
      const CliRun run = Kpxcheck(dir_, {"check", copy.string()});
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_THAT(run.out, HasSubstr(copy.string() + ": "));
      EXPECT_THAT(run.out, HasSubstr(fault.told(sites))) << run.out;
      // The same problem in the JSON line, with its page: under the index,
      // or among the map problems when it concerns two owners.
      const CliRun json_run = Kpxcheck(dir_, {"check", "--json", copy.string()});
      ASSERT_THAT(json_run.lines, SizeIs(1)) << json_run.out;
      const json& line = json_run.lines[0];
      EXPECT_EQ(line["healthy"], false);
      bool found = false;
      for (const json& p : line["map_problems"]) {
        found = found || (p["page"] == sites.leaf &&
                          p["what"].get<std::string>().find(fault.told(sites)) != std::string::npos);
      }
      for (const json& p : line["indexes"][0]["problems"]) {
        found = found || p["what"].get<std::string>().find(fault.told(sites)) != std::string::npos;
      }
      EXPECT_TRUE(found) << json_run.out;
    }
  }
}

// check takes folders like inspect and repair; a folder without layout
// files says so.
TEST_F(CliTest, CheckTakesFoldersAndAnEmptyFolderSaysSo) {
  namespace fs = std::filesystem;
  const fs::path folder = dir_.path() / "check";
  fs::create_directories(folder / "below");
  fs::create_directories(dir_.path() / "nothing");
  fs::copy_file(faulty_, folder / "a.kpx");
  fs::copy_file(clean_, folder / "below" / "b.kpx");
  std::ofstream(folder / "broken.kpx") << std::string(3000, 'b');
  const CliRun run = Kpxcheck(dir_, {"check", "--json", "-r", "-j2", folder.string()});
  EXPECT_EQ(run.status, 2) << run.err;
  ASSERT_THAT(run.lines, SizeIs(4));
  EXPECT_EQ(run.lines[0]["healthy"], true);  // a.kpx
  EXPECT_EQ(run.lines[1]["healthy"], true);  // below/b.kpx
  EXPECT_EQ(run.lines[2]["error"]["number"], 3343);
  const json summary = {{"files", 3}, {"clean", 2}, {"with_findings", 0}, {"errors", 1}};
  EXPECT_EQ(run.lines[3]["summary"], summary);

  const CliRun text = Kpxcheck(dir_, {"check", (folder / "below").string()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("all consistent with their rows and usage maps\n"));
  EXPECT_THAT(text.out, HasSubstr("1 file: 1 clean, 0 with problems, 0 errors\n"));

  // A run given nothing to look at is not a success, whatever the folder's
  // name; a folder beside files is only noted.
  fs::create_directories(dir_.path() / "x.kpx");
  const std::string nothing = (dir_.path() / "nothing").string();
  const std::string x = (dir_.path() / "x.kpx").string();
  for (const char* command : {"inspect", "repair", "check"}) {
    const CliRun empty = Kpxcheck(dir_, {command, nothing, x});
    EXPECT_EQ(empty.status, 2) << command;
    EXPECT_THAT(empty.err, HasSubstr(nothing + ": a folder with no *.kpx files in it\n"));
    EXPECT_THAT(empty.err, HasSubstr(x + ": a folder with no *.kpx files in it\n"));
    EXPECT_THAT(empty.err, HasSubstr("kpxcheck: no layout files were found, so nothing was "));
  }
  const CliRun beside = Kpxcheck(dir_, {"inspect", x, (folder / "below").string()});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_THAT(beside.err, HasSubstr(x + ": a folder with no *.kpx files in it\n"));
  EXPECT_THAT(beside.err, Not(HasSubstr("no layout files were found")));

  // A command that takes one file says that a folder is one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tables", x}, {"info", x}, {"dump", x, "Buttons"}}) {
    const CliRun run = Kpxcheck(dir_, args);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_THAT(run.err, HasSubstr("error 3343: '" + x + "' is a folder, not a database file."))
        << run.err;
  }
}

// A journal left by a commit that never finished: the next open puts the
// file back, and says so.
TEST_F(CliTest, OpenThatRollsBackAnInterruptedCommitSaysSo) {
  const std::vector<uint8_t> before = ReadBytes(faulty_);
  LeaveInterruptedCommit(faulty_);
  const CliRun run = Kpxcheck(dir_, {"inspect", "--json", faulty_});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("was interrupted before it was complete; opening the file undid it"));
  ASSERT_THAT(run.lines, SizeIs(1));
  EXPECT_EQ(run.lines[0]["rolled_back"], true);
  EXPECT_EQ(ReadBytes(faulty_), before);
  EXPECT_FALSE(std::filesystem::exists(faulty_ + "-journal"));
  // The next open finds nothing to undo.
  EXPECT_EQ(Kpxcheck(dir_, {"tables", faulty_}).err, "");
}

// The folder's entries, each with its bytes: what a run left beside a file.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // The harness's own.
    if (name == "stdin.txt" || name == "stdout.txt" || name == "stderr.txt") continue;
    out[name] =
        e.is_regular_file() ? ReadBytes(e.path().string()) : std::vector<uint8_t>{};
  }
  return out;
}


bool RendererBeside() {
  std::filesystem::path renderer = std::filesystem::path(KPXCHECK_PATH).parent_path();
#ifdef _WIN32
  renderer /= "kpxcheck-render.exe";
#else
  renderer /= "kpxcheck-render";
#endif
  return std::filesystem::exists(renderer);
}

// Every path an output may be given that names a layout file or another
// database, through `repair --report` and `render -o`: refused with exit 2
// before anything is written, every file and the folder exactly as they
// were. An ordinary file in its place is replaced.
TEST_F(CliTest, OutputsNeverReplaceALayoutFileOrADatabase) {
  namespace fs = std::filesystem;
  const fs::path dir = dir_.path();
  fs::create_directory(dir / "sub");
  fs::create_hard_link(faulty_, dir / "hard.pdf");
  std::error_code symlink_error;
  fs::create_symlink(faulty_, dir / "link.pdf", symlink_error);
  fs::copy_file(std::string(KPX_SAMPLES_DIR) + "/overflowTestV2000.mdb", dir / "jet4.pdf");
  fs::copy_file(std::string(KPX_SAMPLES_DIR) + "/ASampleDatabase.accdb", dir / "sample.png");
  std::ofstream(dir / "old.pdf", std::ios::binary) << "%PDF-1.4 an old report\n";
  struct Case {
    const char* what;
    std::string target;
    const char* says;  // nullptr: written
  };
  const std::string other_spelling =
      (dir / "sub" / ".." / fs::path(faulty_).filename()).string();
  const std::vector<Case> cases = {
      {"the file itself", faulty_, "it is the layout file itself"},
      {"a hard link", (dir / "hard.pdf").string(), "under another name"},
      {"a symbolic link", (dir / "link.pdf").string(), "under another name"},
      {"another spelling", other_spelling, "under another name"},
      {"another layout file of the run", clean_, "it is"},
      {"a Jet 4 database named .pdf", (dir / "jet4.pdf").string(), "it is a database"},
      {"an ACE database named .png", (dir / "sample.png").string(), "it is a database"},
      {"an ordinary old file", (dir / "old.pdf").string(), nullptr},
  };
  const bool renderer = RendererBeside();
  const std::string page = "ABCDFront^Desk1";
  for (const Case& c : cases) {
    if (c.what == std::string("a symbolic link") && symlink_error) continue;  // not allowed here
    for (const bool report : {true, false}) {
      // A refusal comes before the renderer; what is written, it draws.
      if (!renderer && !c.says) continue;
      const std::string what = std::string(c.what) + (report ? ", --report" : ", render -o");
      const auto before = FolderBytes(dir);
      const CliRun run =
          report ? Kpxcheck(dir_, {"repair", "--report=" + c.target, faulty_, clean_})
                 : Kpxcheck(dir_, {"render", faulty_, page, "-o", c.target});
      if (!c.says) {
        EXPECT_NE(run.status, 2) << what << ": " << run.err;
        std::ifstream written(c.target, std::ios::binary);
        std::string head(4, '\0');
        written.read(head.data(), 4);
        EXPECT_EQ(head, report ? "%PDF" : "\x89PNG") << what;
        continue;
      }
      EXPECT_EQ(run.status, 2) << what;
      EXPECT_THAT(run.err, HasSubstr(c.says)) << what;
      EXPECT_THAT(run.err, HasSubstr(report ? "nothing was repaired" : "nothing was written"))
          << what;
      EXPECT_EQ(run.out, "") << what;
      EXPECT_EQ(FolderBytes(dir), before) << what;
    }
  }
}

#ifndef _WIN32
// kpxcheck copied into a folder of its own, so that what stands beside it
// as kpxcheck-render is up to the test: nothing, or a program that does
// not run. Either way the report is refused before the first write.
TEST_F(CliTest, ReportThatCannotBeDrawnIsRefusedBeforeAnythingIsWritten) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* renderer;  // the script beside kpxcheck; nullptr: none
    const char* says;
  };
  const Case cases[] = {
      {"no renderer", nullptr, "which this installation lacks"},
      {"a renderer that does not start", "#!/bin/sh\nexit 127\n",
       "which does not run here (exit status 127)"},
  };
  const fs::path bin = dir_.path() / "bin";
  fs::create_directory(bin);
  fs::copy_file(KPXCHECK_PATH, bin / "kpxcheck");
  const std::vector<uint8_t> before = ReadBytes(faulty_);
  const std::string pdf = (dir_.path() / "report.pdf").string();
  for (const Case& c : cases) {
    if (c.renderer) {
      std::ofstream(bin / "kpxcheck-render") << c.renderer;
      fs::permissions(bin / "kpxcheck-render", fs::perms::owner_all);
    }
    const CliRun run =
        Kpxcheck(dir_, {"repair", "--report=" + pdf, faulty_}, "", "", (bin / "kpxcheck").string());
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.what;
    EXPECT_THAT(run.err, HasSubstr("nothing was repaired")) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(ReadBytes(faulty_), before) << c.what;
    EXPECT_FALSE(fs::exists(pdf)) << c.what;
  }
}

// A report that cannot be written once the run is under way (the disk
// fills, the renderer fails half-way through its file) leaves every layout
// file unchanged, the old report as it was and nothing beside it: the
// report is drawn before the first write.
TEST_F(CliTest, ReportThatFailsAfterItsChecksLeavesTheFilesUnchanged) {
  namespace fs = std::filesystem;
  const fs::path bin = dir_.path() / "bin";
  fs::create_directory(bin);
  fs::copy_file(KPXCHECK_PATH, bin / "kpxcheck");
  // Passes the probe; then writes half a PDF where it is told and fails.
  std::ofstream(bin / "kpxcheck-render")
      << "#!/bin/sh\n[ \"$1\" = probe ] && exit 0\n"
         "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && printf '%%PDF-1.4 half' > \"$2\"; shift; done\n"
         "echo 'kpxcheck: error 3051: cannot write the report: No space left on device' >&2\n"
         "exit 2\n";
  fs::permissions(bin / "kpxcheck-render", fs::perms::owner_all);
  const fs::path reports = dir_.path() / "reports";
  fs::create_directory(reports);
  const std::string pdf = (reports / "report.pdf").string();
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4 the old report\n";
  const std::vector<uint8_t> faulty = ReadBytes(faulty_);
  const auto before = FolderBytes(reports);
  const CliRun run = Kpxcheck(dir_, {"repair", "--report=" + pdf, faulty_}, "", "",
                              (bin / "kpxcheck").string());
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("No space left on device"));
  EXPECT_THAT(run.err, HasSubstr("nothing was repaired"));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadBytes(faulty_), faulty);
  EXPECT_EQ(FolderBytes(reports), before);
  EXPECT_FALSE(fs::exists(faulty_ + "-journal"));
}

#ifdef __linux__
// The same on a real full disk: the report's folder is a small file system
// with room for the probe but not for the report.
TEST_F(CliTest, ReportOnAFullDiskLeavesTheFilesUnchanged) {
  namespace fs = std::filesystem;
  const fs::path full = dir_.path() / "full";
  fs::create_directory(full);
  const std::string mount = "mount -t tmpfs -o size=8k tmpfs " + Quote(full.string());
  if (::geteuid() != 0 || std::system((mount + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no small file system can be mounted here (needs root)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount " + Quote(path)).c_str()); }
  } unmount{full.string()};
  if (!RendererBeside()) GTEST_SKIP() << "no kpxcheck-render";
  const std::string pdf = (full / "report.pdf").string();
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4 the old report\n";
  const std::vector<uint8_t> faulty = ReadBytes(faulty_);
  const auto before = FolderBytes(full);
  const CliRun run = Kpxcheck(dir_, {"repair", "--report=" + pdf, faulty_});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("cannot write the report"));
  EXPECT_THAT(run.err, HasSubstr("nothing was repaired"));
  EXPECT_EQ(ReadBytes(faulty_), faulty);
  EXPECT_EQ(FolderBytes(full), before);
}

// The plan fits, the real run cannot write its journal (the layout file's
// disk is full): nothing is repaired, and no report of a repair that did
// not happen is left.
TEST_F(CliTest, ReportOfARepairThatCouldNotBeWrittenIsNotLeft) {
  namespace fs = std::filesystem;
  const fs::path full = dir_.path() / "full";
  fs::create_directory(full);
  const uint64_t size = (fs::file_size(faulty_) + 4095) / 4096 * 4096;
  const std::string mount =
      "mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs " + Quote(full.string());
  if (::geteuid() != 0 || std::system((mount + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no small file system can be mounted here (needs root)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount " + Quote(path)).c_str()); }
  } unmount{full.string()};
  if (!RendererBeside()) GTEST_SKIP() << "no kpxcheck-render";
  const std::string file = (full / "faulty.kpx").string();
  fs::copy_file(faulty_, file);
  const std::vector<uint8_t> bytes = ReadBytes(file);
  const std::string pdf = (dir_.path() / "report.pdf").string();
  const CliRun run = Kpxcheck(dir_, {"repair", "--report=" + pdf, file});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("The file was not changed."));
  EXPECT_THAT(run.err, HasSubstr("'" + pdf + "' was not written"));
  EXPECT_EQ(ReadBytes(file), bytes);
  EXPECT_FALSE(fs::exists(pdf));
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_THAT(e.path().filename().string(), Not(HasSubstr("report.pdf"))) << "left beside";
  }
  EXPECT_EQ(FolderBytes(full).size(), 1u);
}
#endif
#endif


// Three pages repair, the fourth would give a button a key that a unique
// (buttonname, keydata) index already holds from the first page's repair.
// The real run says what it wrote before the refusal and the file holds
// exactly that, however the commits are grouped; the dry run on a copy
// predicts the same refusal, status and pages, and leaves the copy and its
// folder exactly as they were.
TEST_F(CliTest, RefusalAfterRepairedPagesSaysWhatWasWrittenAndTheDryRunPredictsIt) {
  std::vector<Button> buttons;
  for (int page = 0; page < 3; ++page) {
    const std::string name = "ABCDPage" + std::to_string(page);
    buttons.push_back(B(name, "N" + std::to_string(page), 40));
    buttons.push_back(B(name, "M" + std::to_string(page), 41));
  }
  buttons.push_back(B("ABCDPage3", "N0", 42));  // gets 7, as N0 did on page 0
  mklayout::DatabaseSpec spec = mklayout::LayoutSpec(buttons, {});
  for (auto& table : spec.tables) {
    if (table.name == "BUTTONTB") {
      table.indexes.push_back({"name_key", {"buttonname", "keydata"}, {}, true, false});
    }
  }
  const auto check_pages = [](const json& file, const char* status_word) {
    ASSERT_THAT(file["pages"], SizeIs(4)) << file.dump();
    for (int page = 0; page < 3; ++page) {
      const json& p = file["pages"][page];
      EXPECT_EQ(p["status"], "repaired") << p.dump();
      ASSERT_THAT(p["changes"], SizeIs(2)) << p.dump();
      EXPECT_EQ(p["changes"][0]["new"], 7);
      EXPECT_EQ(p["changes"][1]["new"], 9);
    }
    EXPECT_EQ(file["pages"][3]["status"], "found");
    EXPECT_EQ(file["error"]["number"], 3022);
    EXPECT_EQ(file["error"]["written"], json({{"pages", 3}, {"rekeys", 6}}));
    const std::string text = file["error"]["text"];
    EXPECT_THAT(text, HasSubstr("unique index 'name_key'")) << text;
    EXPECT_THAT(text, HasSubstr(std::string("3 pages repaired before this error ") + status_word +
                                " written (6 buttons re-keyed)"))
        << text;
    EXPECT_THAT(text, Not(HasSubstr("The file was not changed"))) << text;
  };
  std::vector<uint8_t> repaired;
  for (const std::vector<std::string>& grouping :
       {std::vector<std::string>{}, {"--commit-every", "1"}}) {
    SCOPED_TRACE(grouping.empty() ? "one commit" : "a commit per page");
    // The dry run first, on the file as built.
    TempDir dry_dir;
    const std::string copy = WriteSpec(dry_dir, "copy.kpx", spec);
    const auto folder_before = FolderBytes(dry_dir.path());
    std::vector<std::string> args = {"repair", "--json", "--dry-run"};
    args.insert(args.end(), grouping.begin(), grouping.end());
    args.push_back(copy);
    const CliRun dry = Kpxcheck(dry_dir, args);
    EXPECT_EQ(dry.status, 2) << dry.out << dry.err;
    ASSERT_THAT(dry.lines, SizeIs(1)) << dry.out;
    check_pages(dry.lines[0], "would be");
    EXPECT_EQ(FolderBytes(dry_dir.path()), folder_before);

    const std::string file = WriteSpec(dir_, "unique.kpx", spec);
    args.erase(std::find(args.begin(), args.end(), "--dry-run"));
    args.back() = file;
    const CliRun real = Kpxcheck(dir_, args);
    EXPECT_EQ(real.status, 2) << real.out << real.err;
    ASSERT_THAT(real.lines, SizeIs(1)) << real.out;
    check_pages(real.lines[0], "are");
    // The prediction is the real run's outcome, worded as one.
    json predicted = dry.lines[0], happened = real.lines[0];
    predicted["error"].erase("text");
    happened["error"].erase("text");
    predicted.erase("file");
    happened.erase("file");
    EXPECT_EQ(predicted, happened);
    for (int page = 0; page < 3; ++page) {
      const std::string name = "ABCDPage" + std::to_string(page);
      EXPECT_EQ(KeysOf(file, name, "N" + std::to_string(page)), std::vector<int64_t>{7});
      EXPECT_EQ(KeysOf(file, name, "M" + std::to_string(page)), std::vector<int64_t>{9});
    }
    EXPECT_EQ(KeysOf(file, "ABCDPage3", "N0"), std::vector<int64_t>{42});
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    EXPECT_EQ(Kpxcheck(dir_, {"check", file}).status, 0);
    if (repaired.empty()) {
      repaired = ReadBytes(file);
    } else {
      EXPECT_EQ(ReadBytes(file), repaired);
    }
  }
  // As text: the pages written are listed as a finished run lists them,
  // and the error says so.
  const std::string file = WriteSpec(dir_, "unique.kpx", spec);
  const CliRun text = Kpxcheck(dir_, {"repair", file});
  EXPECT_EQ(text.status, 2);
  for (int page = 0; page < 3; ++page) {
    EXPECT_THAT(text.out, ::testing::ContainsRegex("N" + std::to_string(page) + " \\(.*\\): 40 -> 7"))
        << text.out;
  }
  EXPECT_THAT(text.out, HasSubstr("    repaired, 2 button(s) re-keyed:\n"));
  EXPECT_THAT(text.err, HasSubstr("error 3022: "));
  EXPECT_THAT(text.err, HasSubstr("3 pages repaired before this error are written (6 buttons "
                                  "re-keyed); nothing else in the file was changed.\n"));
}

// A file whose permissions let no one write is inspected, and its repair is
// refused with 3027 by the real run and the dry run alike, whoever runs
// them: root, which the system lets write any file, and an ordinary user.
TEST_F(CliTest, ReadOnlyFileIsInspectedButRepairIsRefused) {
  namespace fs = std::filesystem;
  fs::permissions(faulty_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::vector<std::pair<std::string, std::string>> users = {{"the caller", ""}};
#ifndef _WIN32  // the read-only attribute binds every user of Windows
  if (::geteuid() == 0 && fs::exists("/usr/bin/setpriv")) {
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    users.emplace_back("nobody", "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
  }
#endif
  const std::vector<uint8_t> before = ReadBytes(faulty_);
  const auto folder_before = FolderBytes(dir_.path());
  for (const auto& [who, prefix] : users) {
    SCOPED_TRACE(who);
    const CliRun inspect = Kpxcheck(dir_, {"inspect", "--json", faulty_}, "", prefix);
    EXPECT_EQ(inspect.status, 1) << inspect.err;
    for (const bool dry_run : {false, true}) {
      SCOPED_TRACE(dry_run ? "dry run" : "real run");
      std::vector<std::string> args = {"repair", "--json", faulty_};
      if (dry_run) args.insert(args.begin() + 1, "--dry-run");
      const CliRun repair = Kpxcheck(dir_, args, "", prefix);
      EXPECT_EQ(repair.status, 2) << repair.err;
      ASSERT_THAT(repair.lines, SizeIs(1));
      EXPECT_EQ(repair.lines[0]["error"]["number"], 3027);
      const std::string text = repair.lines[0]["error"]["text"];
      EXPECT_THAT(text, HasSubstr("read-only"));
      EXPECT_THAT(text, ::testing::EndsWith(dry_run ? "The file would not be changed."
                                                    : "The file was not changed."));
      EXPECT_EQ(ReadBytes(faulty_), before);
      EXPECT_EQ(FolderBytes(dir_.path()), folder_before);
    }
  }
}

#ifndef _WIN32
// The held repairs cannot be written when the file closes (its folder takes
// no journal, for the user who runs it): the real run lists the pages as not
// repaired and says that nothing was written; the dry run meets the same
// failure at the same point, as a prediction, and leaves no probe behind.
TEST_F(CliTest, HeldRepairsThatCannotBeWrittenAreToldAsNotWritten) {
  if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run as a user the folder refuses";
  }
  namespace fs = std::filesystem;
  const fs::path folder = dir_.path() / "no-journal";
  fs::create_directory(folder);
  const fs::path file = folder / "faulty.kpx";
  fs::copy_file(faulty_, file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read |
                            fs::perms::others_write);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const std::vector<uint8_t> before = ReadBytes(file.string());
  const auto folder_before = FolderBytes(folder);
  const struct {
    bool dry_run;
    const char* says;
    const char* ends;
  } cases[] = {
      {false, "its journal could not be written (Cannot create '",
       "The repairs of the last 1 page were not written. The file was not changed."},
      {true, "' could not be created (Permission denied)",
       "The repairs of the last 1 page would not be written. The file would not be changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dry_run ? "dry run" : "real run");
    std::vector<std::string> args = {"repair", "--json", file.string()};
    if (c.dry_run) args.insert(args.begin() + 1, "--dry-run");
    const CliRun run =
        Kpxcheck(dir_, args, "", "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    ASSERT_THAT(run.lines, SizeIs(1)) << run.out;
    const json& result = run.lines[0];
    ASSERT_THAT(result["pages"], SizeIs(1));
    EXPECT_EQ(result["pages"][0]["status"], "found");
    EXPECT_EQ(result["error"]["number"], 3051);
    EXPECT_EQ(result["error"]["written"], json({{"pages", 0}, {"rekeys", 0}}));
    const std::string text = result["error"]["text"];
    EXPECT_THAT(text, HasSubstr(file.string() + "-journal")) << text;
    EXPECT_THAT(text, HasSubstr(c.says)) << text;
    EXPECT_THAT(text, ::testing::EndsWith(c.ends)) << text;
    EXPECT_EQ(ReadBytes(file.string()), before);
    EXPECT_EQ(FolderBytes(folder), folder_before);
  }

  // A commit per page: the first one fails and ends the run, and the error
  // tells how many of the file's pages were never looked at.
  const fs::path three = folder / "three.kpx";
  WriteLayout(dir_, "three.kpx",
              {B("ABCDOne1", "A", 40), B("ABCDTwo2", "B", 40), B("ABCDThree3", "C", 40)});
  fs::rename(dir_.path() / "three.kpx", three);
  fs::permissions(three, fs::perms::all);
  const CliRun early =
      Kpxcheck(dir_, {"repair", "--json", "--commit-every=1", three.string()}, "",
               "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(early.status, 2) << early.out << early.err;
  ASSERT_THAT(early.lines, SizeIs(1)) << early.out;
  EXPECT_THAT(early.lines[0]["pages"], SizeIs(1));
  EXPECT_THAT(early.lines[0]["error"]["text"].get<std::string>(),
              ::testing::EndsWith("The last 2 of the file's 3 pages were not inspected, so their "
                                  "faults are not known."));
}

// A folder on a small file system of its own (tmpfs), with room to spare
// set by a filler file; unmounted at the end.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, uint64_t bytes) : at_(at) {
    std::filesystem::create_directory(at_);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return at_; }
  uint64_t FreeBlocks() const {
    struct statvfs st;
    return ::statvfs(at_.c_str(), &st) == 0 ? st.f_bfree : 0;
  }
  // Empties the disk, puts `file` on it and fills it up to `free` blocks.
  std::filesystem::path Load(const std::filesystem::path& file, uint64_t free) {
    for (const auto& e : std::filesystem::directory_iterator(at_)) std::filesystem::remove(e);
    const std::filesystem::path copy = at_ / file.filename();
    std::filesystem::copy_file(file, copy);
    const uint64_t fill = FreeBlocks() > free ? FreeBlocks() - free : 0;
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'f');
    for (uint64_t k = 0; k < fill; ++k) filler.write(block.data(), block.size());
    return copy;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// On a disk short of room for the journal and the pages the file grows by,
// the dry run predicts the real run's failure: at every amount of room, from
// none to enough, both end alike (status, error number, pages written),
// whatever the commits; where the real run fails, its file is unchanged
// and nothing is left beside it.
TEST_F(CliTest, DryRunPredictsAFullDisk) {
  namespace fs = std::filesystem;
  mklayout::SyntheticOptions o;
  o.pages = 30;
  o.format = mklayout::Format::kJet4;
  o.index_keydata = true;
  const fs::path indexed = dir_.path() / "indexed.kpx";
  mklayout::WriteFile(mklayout::SyntheticLayout(o), indexed);
  const struct {
    fs::path file;
    std::vector<std::string> options;
  } cases[] = {
      {faulty_, {}},
      {indexed, {}},
      {indexed, {"--commit-every", "1"}},
  };
  SmallDisk disk(dir_.path() / "disk", 2 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + (c.options.empty() ? "" : " --commit-every 1"));
    const std::vector<uint8_t> before = ReadBytes(c.file.string());
    bool refused = false;
    bool repaired = false;
    for (uint64_t free = 0; !repaired && free < 200; ++free) {
      SCOPED_TRACE(std::to_string(free) + " blocks free");
      json outcome[2];
      for (const bool dry_run : {true, false}) {
        const fs::path file = disk.Load(c.file, free);
        ASSERT_EQ(disk.FreeBlocks(), free);
        std::vector<std::string> args = {"repair", "--json"};
        if (dry_run) args.push_back("--dry-run");
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(file.string());
        const CliRun run = Kpxcheck(dir_, args);
        ASSERT_THAT(run.lines, SizeIs(1)) << run.out << run.err;
        const json error = run.lines[0].value("error", json::object());
        outcome[dry_run] = json::array(
            {run.status, error.value("number", 0), error.value("written", json())});
        if (!dry_run && run.status == 2) {
          refused = true;
          EXPECT_THAT(error.value("text", ""), HasSubstr("No space left on device"));
          const bool none = error.value("written", json::object()).value("pages", -1) == 0;
          if (none) {
            EXPECT_EQ(ReadBytes(file.string()), before);
          }
          EXPECT_EQ(Kpxcheck(dir_, {"check", file.string()}).status, 0);
        }
        if (!dry_run && run.status != 2) {
          repaired = true;
          EXPECT_EQ(Kpxcheck(dir_, {"check", file.string()}).status, 0);
        }
        if (dry_run) {
          EXPECT_EQ(ReadBytes(file.string()), before);
        }
        EXPECT_FALSE(fs::exists(file.string() + "-journal"));
        EXPECT_FALSE(fs::exists(file.string() + "-jprobe~"));
      }
      EXPECT_EQ(outcome[true], outcome[false]);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(repaired);
  }
}
#endif

// Another program has the file open: the real run and the dry run meet the
// same refusal, and with nothing written the text says the file was not
// changed.
TEST_F(CliTest, FileInUseIsRefusedAlikeByTheRealRunAndTheDryRun) {
  const std::filesystem::path ldb = std::filesystem::path(faulty_).replace_extension(".ldb");
  lock_test::WriteFile(ldb, lock_test::LockRecords({{"FRONTDESK", "Admin"}}));
  const std::vector<uint8_t> before = ReadBytes(faulty_);
  lock_test::Holder other(ldb, layoutfile::lock_file::kUserLockBase + 1, 1);
  const auto folder_before = FolderBytes(dir_.path());
  struct Case {
    bool dry_run;
    const char* ends;
  } cases[] = {{false, "The file was not changed."}, {true, "The file would not be changed."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dry_run ? "dry run" : "real run");
    std::vector<std::string> args = {"repair", "--json", faulty_};
    if (c.dry_run) args.insert(args.begin() + 1, "--dry-run");
    const CliRun run = Kpxcheck(dir_, args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    ASSERT_THAT(run.lines, SizeIs(1)) << run.out;
    EXPECT_EQ(run.lines[0]["error"]["number"], 3045);
    EXPECT_EQ(run.lines[0]["error"]["written"], json({{"pages", 0}, {"rekeys", 0}}));
    const std::string text = run.lines[0]["error"]["text"];
    EXPECT_THAT(text, HasSubstr("in use by Admin on FRONTDESK")) << text;
    EXPECT_THAT(text, ::testing::EndsWith(std::string("cannot be repaired. ") + c.ends)) << text;
    EXPECT_EQ(ReadBytes(faulty_), before);
    EXPECT_EQ(FolderBytes(dir_.path()), folder_before);
  }
}


// ---- reindex: damaged indexes rebuilt from the rows.

namespace reindex {

namespace lf = layoutfile;

void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Every row of every user table, as kpxcheck dump prints them.
std::string Rows(const TempDir& dir, const std::string& file) {
  const CliRun tables = Kpxcheck(dir, {"tables", file});
  EXPECT_EQ(tables.status, 0) << tables.err;
  std::string out;
  std::istringstream names(tables.out);
  for (std::string name; std::getline(names, name);) {
    const CliRun dump = Kpxcheck(dir, {"dump", file, name});
    EXPECT_EQ(dump.status, 0) << dump.err;
    out += name + ":\n" + dump.out;
  }
  return out;
}

// The shape of each index as info tells it: depth, pages, entries, and
// whether it matches its rows.
std::vector<std::string> Shapes(const TempDir& dir, const std::string& file) {
  const CliRun info = Kpxcheck(dir, {"info", file});
  EXPECT_EQ(info.status, 0) << info.err;
  std::vector<std::string> out;
  if (info.lines.empty()) return out;
  for (const json& t : info.lines[0]["tables"]) {
    for (const json& i : t["indexes"]) {
      out.push_back(t["name"].get<std::string>() + "/" + i["name"].get<std::string>() + " " +
                    i["depth"].dump() + " " + i["pages"].dump() + " " + i["entries"].dump() +
                    " " + i["consistent"].dump());
    }
  }
  return out;
}

// The pages a rebuild may change: index and usage-bitmap pages (as they
// were or are now), page 1, the tables' definitions, the pages that hold
// the index and free-space maps' rows, and pages the file grew by.
std::set<uint32_t> PagesARebuildMayChange(const std::string& healed, const std::vector<uint8_t>& before,
                                          const std::vector<uint8_t>& after, uint32_t page_size) {
  std::set<uint32_t> out = {lf::usage_map::kGlobalMapPage};
  auto db = lf::Database::Open(healed, lf::OpenOptions{"2913"});
  std::vector<std::string> tables = db->AllTableNames();
  tables.emplace_back(lf::catalog::kTable);
  for (const std::string& name : tables) {
    const lf::TableDef& t = db->Table(name);
    out.insert(t.tdef_page);
    out.insert(lf::PageOf(t.free_map));
    for (const lf::RealIndex& i : t.real_indexes) out.insert(lf::PageOf(i.usage_map));
  }
  for (uint32_t p = 0; size_t{p + 1} * page_size <= after.size(); ++p) {
    const auto type_in = [&](const std::vector<uint8_t>& b) {
      return size_t{p} * page_size < b.size() ? b[size_t{p} * page_size] : uint8_t{0xFF};
    };
    for (uint8_t type : {type_in(before), type_in(after)}) {
      if (type == lf::page_type::kIndexNode || type == lf::page_type::kIndexLeaf ||
          type == lf::page_type::kUsageBitmap || type == 0xFF) {
        out.insert(p);
      }
    }
  }
  return out;
}

std::vector<uint32_t> ChangedPages(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                   uint32_t page_size) {
  std::vector<uint32_t> out;
  const size_t pages = std::max(a.size(), b.size()) / page_size;
  for (uint32_t p = 0; p < pages; ++p) {
    const size_t at = size_t{p} * page_size;
    const bool same = at + page_size <= a.size() && at + page_size <= b.size() &&
                      std::equal(a.begin() + static_cast<long>(at),
                                 a.begin() + static_cast<long>(at + page_size),
                                 b.begin() + static_cast<long>(at));
    if (!same) out.push_back(p);
  }
  return out;
}

// Child `k` of the root node of BUTTONTB's first index, from its entries.
uint32_t RootChild(const std::string& file, size_t k) {
  auto db = lf::Database::Open(file, lf::OpenOptions{"2913"});
  const lf::FormatConstants& f = db->format();
  const auto root = db->pager().Read(db->Table("BUTTONTB").real_indexes.at(0).root_page);
  const std::vector<uint32_t> ends = lf::ReadIndexEntryEnds(root->bytes, f).ends;
  if (k < ends.size()) return lf::LoadU32BigEndian(root->bytes.data() + ends[k] - 4);
  return root->view().U32(f.idx_tail_page);
}

void PutU32BigEndian(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace reindex

// Each one-byte (or one-field) fault of an index or its maps, in both
// formats: reindex rebuilds the index, after which check is clean, every
// row reads as before, only index pages, maps, definitions and page 1
// changed, the trees have the shape of the intact file's, and the repair
// that the damage refused runs to the end.
TEST_F(CliTest, ReindexHealsEachFaultOfAnIndexAndItsMapsAndTheRepairThenRuns) {
  namespace fs = std::filesystem;
  using reindex::PutU32BigEndian;
  namespace lf = layoutfile;
  struct Sites {
    IndexFaultSites s;
    uint32_t root = 0, first_child = 0, second_child = 0, data_page = 0;
    size_t first_child_at = 0;  // file offset of the root's first child pointer
  };
  struct Fault {
    std::string name;
    std::function<void(std::vector<uint8_t>&, const Sites&)> damage;
  };
  const std::vector<Fault> faults = {
      {"key byte", [](auto& b, const Sites& s) { b[s.s.key_byte] ^= 0x01; }},
      {"next pointer", [](auto& b, const Sites& s) { b[s.s.next_pointer] ^= 0x01; }},
      {"free space", [](auto& b, const Sites& s) { b[s.s.free_space] ^= 0x01; }},
      {"owner", [](auto& b, const Sites& s) { b[s.s.owner] ^= 0x01; }},
      {"row of a row pointer", [](auto& b, const Sites& s) { b[s.s.pointer_row] ^= 0x01; }},
      {"leaf marked free", [](auto& b, const Sites& s) { b[s.s.global_bit] |= s.s.global_mask; }},
      {"leaf claimed by the free-space map too",
       [](auto& b, const Sites& s) { b[s.s.free_map_bit] |= s.s.free_map_mask; }},
      {"a leaf's entries gone",
       [](auto& b, const Sites& s) {
         std::fill_n(b.begin() + static_cast<long>(size_t{s.s.leaf} * s.s.page_size),
                     s.s.page_size, uint8_t{0});
       }},
      {"a tree that reaches a leaf twice",
       [](auto& b, const Sites& s) { PutU32BigEndian(b, s.first_child_at, s.second_child); }},
  };
  for (const mklayout::Format format : {mklayout::Format::kJet3, mklayout::Format::kJet4}) {
    mklayout::SyntheticOptions o;
    o.pages = 40;
    o.format = format;
    o.index_keydata = true;
    o.index_page_keydata = true;
    const fs::path intact = dir_.path() / "indexed.kpx";
    mklayout::WriteFile(mklayout::SyntheticLayout(o), intact);
    Sites sites;
    sites.s = FindIndexFaultSites(intact.string());
    sites.first_child = reindex::RootChild(intact.string(), 0);
    sites.second_child = reindex::RootChild(intact.string(), 1);
    ASSERT_EQ(sites.first_child, sites.s.leaf);
    {
      auto db = lf::Database::Open(intact.string(), lf::OpenOptions{"2913"});
      const lf::TableDef& t = db->Table("BUTTONTB");
      sites.root = t.real_indexes.at(0).root_page;
      const auto root = db->pager().Read(sites.root);
      sites.first_child_at = size_t{sites.root} * sites.s.page_size +
                             lf::ReadIndexEntryEnds(root->bytes, db->format()).ends.at(0) - 4;
      sites.data_page = lf::ReadUsageMap(db->pager(), t.usage_map).at(0);
    }
    const std::vector<uint8_t> bytes = ReadBytes(intact.string());
    const std::string rows = reindex::Rows(dir_, intact.string());
    const std::vector<std::string> shapes = reindex::Shapes(dir_, intact.string());
    std::vector<Fault> cases = faults;
    // The root field of the table's definition, written through the engine.
    cases.push_back({"a root that points at a data page", nullptr});
    for (const Fault& fault : cases) {
      SCOPED_TRACE(fault.name + (format == mklayout::Format::kJet3 ? " (Jet 3)" : " (Jet 4)"));
      const fs::path copy = dir_.path() / "damaged.kpx";
      if (fault.damage) {
        std::vector<uint8_t> damaged = bytes;
        fault.damage(damaged, sites);
        reindex::WriteBytes(copy, damaged);
      } else {
        reindex::WriteBytes(copy, bytes);
        auto db = lf::Database::Open(copy.string(), lf::OpenOptions{"2913", false});
        const lf::TableDef& t = db->Table("BUTTONTB");
        lf::PageEdits edits(db->pager());
        lf::WriteIndexRoot(edits, t, t.real_indexes.at(0), sites.data_page);
        edits.Commit();
      }
      const std::vector<uint8_t> damaged = ReadBytes(copy.string());
      ASSERT_EQ(Kpxcheck(dir_, {"check", copy.string()}).status, 1);

      const CliRun heal = Kpxcheck(dir_, {"reindex", "--json", copy.string()});
      ASSERT_EQ(heal.status, 0) << heal.out << heal.err;
      ASSERT_THAT(heal.lines, SizeIs(1)) << heal.out;
      EXPECT_EQ(heal.lines[0]["healthy"], true) << heal.out;
      ASSERT_THAT(heal.lines[0]["rebuilt"], SizeIs(1)) << heal.out;
      EXPECT_EQ(heal.lines[0]["rebuilt"][0]["index"], "keydata");
      const CliRun check = Kpxcheck(dir_, {"check", copy.string()});
      EXPECT_EQ(check.status, 0) << check.out;
      EXPECT_EQ(reindex::Rows(dir_, copy.string()), rows);
      EXPECT_EQ(reindex::Shapes(dir_, copy.string()), shapes);
      const std::vector<uint8_t> healed = ReadBytes(copy.string());
      const std::set<uint32_t> may =
          reindex::PagesARebuildMayChange(copy.string(), damaged, healed, sites.s.page_size);
      for (uint32_t p : reindex::ChangedPages(damaged, healed, sites.s.page_size)) {
        EXPECT_TRUE(may.count(p)) << "page " << p << " changed";
      }
      EXPECT_FALSE(fs::exists(copy.string() + "-journal"));

      // Sound now: a second run writes nothing.
      const CliRun again = Kpxcheck(dir_, {"reindex", copy.string()});
      EXPECT_EQ(again.status, 0);
      EXPECT_EQ(again.out, copy.string() + ": No index needed rebuilding.\n");
      EXPECT_EQ(ReadBytes(copy.string()), healed);

      const CliRun repair = Kpxcheck(dir_, {"repair", copy.string()});
      EXPECT_NE(repair.status, 2) << repair.out << repair.err;
      EXPECT_THAT(repair.out, HasSubstr("Inspection complete.")) << repair.out;
      EXPECT_EQ(Kpxcheck(dir_, {"check", copy.string()}).status, 0);
    }
  }
}


// What a rebuild cannot mend is refused with nothing written and nothing
// left beside the file: rows that cannot be read, a unique index over two
// rows that share a key (both named), a key the engine cannot encode, a
// file another program has open; a dry run writes nothing either.
TEST_F(CliTest, ReindexRefusesWhatARebuildCannotMendAndWritesNothing) {
  namespace fs = std::filesystem;
  namespace lf = layoutfile;
  struct Case {
    std::string name;
    std::function<fs::path(const fs::path& folder)> make;
    int status;
    int error;  // 0: none
    std::vector<std::string> told;
    bool dry_run = false;
  };
  // BUTTONTB with an index on keydata, the first leaf's next pointer
  // damaged (so that the index needs rebuilding); `edit` changes the spec.
  const auto damaged = [](const fs::path& folder, const std::function<void(mklayout::DatabaseSpec&)>& edit,
                          const std::function<void(const fs::path&)>& after = nullptr) {
    std::vector<mklayout::Button> rows;
    for (int i = 0; i < 1500; ++i) {
      rows.push_back({"KP01Front^Desk" + std::to_string(i / 20), "B" + std::to_string(i), i});
    }
    rows[10].key = 250;  // also the key of row 250
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(rows, {}, mklayout::Format::kJet4);
    spec.tables[0].indexes = {{"keydata", {"keydata"}, {}, false, false}};
    if (edit) edit(spec);
    const fs::path file = folder / "layout.kpx";
    mklayout::WriteFile(spec, file);
    if (after) after(file);
    const IndexFaultSites s = FindIndexFaultSites(file.string());
    std::vector<uint8_t> bytes = ReadBytes(file.string());
    bytes[s.next_pointer] ^= 0x01;
    reindex::WriteBytes(file, bytes);
    return file;
  };
  const std::vector<Case> cases = {
      {"unique index over rows that share a key",
       [&](const fs::path& folder) {
         return damaged(folder, nullptr, [](const fs::path& file) {
           auto db = lf::Database::Open(file.string(), lf::OpenOptions{"2913", false});
           const lf::TableDef& t = db->Table("BUTTONTB");
           lf::Pager& pager = db->pager();
           const uint32_t at = t.real_indexes[0].definition_offset + pager.format().real_idx_flags;
           auto page = std::make_shared<lf::Page>(*pager.Read(t.tdef_page));
           page->bytes[at] |= lf::index_flag::kUnique;
           pager.Commit({page.get()});
         });
       },
       2, 3022, {"unique index 'keydata' of table 'BUTTONTB'", "hold the same key (keydata 250)",
                 " and page ", "Nothing was written."}},
      {"rows that cannot be read",
       [&](const fs::path& folder) {
         return damaged(folder, nullptr, [](const fs::path& file) {
           auto db = lf::Database::Open(file.string(), lf::OpenOptions{"2913"});
           const lf::TableDef& t = db->Table("BUTTONTB");
           const uint32_t data = lf::ReadUsageMap(db->pager(), t.usage_map).back();
           const uint32_t page_size = db->format().page_size;
           db.reset();
           std::vector<uint8_t> bytes = ReadBytes(file.string());
           bytes[size_t{data} * page_size] = 0x07;  // no data page
           reindex::WriteBytes(file, bytes);
         });
       },
       2, 3049, {"The rows of table 'BUTTONTB'", "the table is damaged, not its index",
                 "Nothing was written."}},
      // A text field in a sort order whose keys the engine does not know.
      {"a key the engine cannot encode",
       [&](const fs::path& folder) {
         return damaged(
             folder,
             [](mklayout::DatabaseSpec& spec) {
               // First, so that the damage is done to it.
               spec.tables[0].indexes.insert(spec.tables[0].indexes.begin(),
                                             {"named", {"buttonname"}, {}, false, false});
             },
             [](const fs::path& file) {
               auto db = lf::Database::Open(file.string(), lf::OpenOptions{"2913"});
               const lf::FormatConstants& f = db->format();
               const lf::TableDef& t = db->Table("BUTTONTB");
               const lf::Column& c = lf::FieldOf(t, "buttonname", *db);
               const size_t at = size_t{t.tdef_page} * f.page_size + f.tdef_header_end +
                                 t.real_indexes.size() * f.tdef_real_idx_block +
                                 size_t{c.number} * f.col_desc_size + f.col_sort_order + 3;
               ASSERT_LT(at, size_t{t.tdef_page + 1} * f.page_size);
               db.reset();
               std::vector<uint8_t> bytes = ReadBytes(file.string());
               bytes[at] = 1;  // sort version 1
               reindex::WriteBytes(file, bytes);
               auto reread = lf::Database::Open(file.string(), lf::OpenOptions{"2913"});
               ASSERT_EQ(lf::FieldOf(reread->Table("BUTTONTB"), "buttonname", *reread).sort_version, 1);
             });
       },
       2, 3709, {"index 'named' of table 'BUTTONTB'", "a key the engine cannot encode",
                 "Nothing was written."}},
      {"a dry run", [&](const fs::path& folder) { return damaged(folder, nullptr); }, 0, 0,
       {"1 index would be rebuilt"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = c.make(dir.path());
    const std::vector<uint8_t> before = ReadBytes(file.string());
    const auto folder_before = FolderBytes(dir.path());
    std::vector<std::string> args = {"reindex", "--json", file.string()};
    if (c.dry_run) args.insert(args.begin() + 1, "--dry-run");
    const CliRun run = Kpxcheck(dir, args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    ASSERT_THAT(run.lines, SizeIs(1)) << run.out;
    if (c.error) {
      EXPECT_EQ(run.lines[0]["error"]["number"], c.error) << run.out;
      const std::string text = run.lines[0]["error"]["text"];
      for (const std::string& t : c.told) EXPECT_THAT(text, HasSubstr(t));
    } else {
      EXPECT_EQ(run.lines[0]["dry_run"], true);
      EXPECT_EQ(run.lines[0]["healthy"], true) << run.out;
      const CliRun text = Kpxcheck(dir, {"reindex", "--dry-run", file.string()});
      for (const std::string& t : c.told) EXPECT_THAT(text.out, HasSubstr(t));
    }
    EXPECT_EQ(ReadBytes(file.string()), before);
    EXPECT_EQ(FolderBytes(dir.path()), folder_before);
  }

  // Another program has the file open.
  const fs::path file = damaged(dir_.path(), nullptr);
  const std::filesystem::path ldb = std::filesystem::path(file).replace_extension(".ldb");
  lock_test::WriteFile(ldb, lock_test::LockRecords({{"FRONTDESK", "Admin"}}));
  const std::vector<uint8_t> before = ReadBytes(file.string());
  lock_test::Holder other(ldb, layoutfile::lock_file::kUserLockBase + 1, 1);
  const CliRun run = Kpxcheck(dir_, {"reindex", "--json", file.string()});
  EXPECT_EQ(run.status, 2);
  ASSERT_THAT(run.lines, SizeIs(1)) << run.out;
  EXPECT_EQ(run.lines[0]["error"]["number"], 3045);
  EXPECT_THAT(run.lines[0]["error"]["text"].get<std::string>(),
              ::testing::EndsWith("Its indexes cannot be rebuilt. The file was not changed."));
  EXPECT_EQ(ReadBytes(file.string()), before);
}

}  // namespace
}  // namespace inspection::testing
