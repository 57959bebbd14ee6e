// The inspection run over builder files: which pages are examined, what the
// two key lists hold, when the layout view is called and what ends the run.
#include "inspection/inspect_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "fake_ui.h"
#include "inspection/global.h"
#include "layout_files.h"
#include "layoutfile/error.h"

namespace inspection::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// An interrupted commit found by the run's open is undone, and the screen
// told so before any page; the next run has nothing to tell.
TEST(InspectRunRollbackTest, OpenThatUndoesAnInterruptedCommitTellsTheScreenFirst) {
  TempDir dir;
  const std::string file =
      WriteLayout(dir, "layout.kpx", {B("ABCDPage1", "A", 40), B("ABCDPage1", "V", 7)});
  // Read before the interrupted commit is staged, so these are the bytes the rollback has to bring
  // back.
  const std::vector<uint8_t> before = ReadBytes(file);
  LeaveInterruptedCommit(file);
  FakeUi ui;
  InspectLayoutFile(file, ui);
  // FakeUi adds the words in brackets only while no page has been shown, so this match also proves
  // the order of the calls.
  EXPECT_THAT(ui.rolled_back, ElementsAre(file + " (before any page)"));
  EXPECT_THAT(ui.pages, SizeIs(1));
  EXPECT_THAT(ui.errors, IsEmpty());
  EXPECT_EQ(ReadBytes(file), before);
  // A new recorder for a second run over the same file: the first open has already undone the
  // commit, so there is nothing more to tell.
  FakeUi again;
  InspectLayoutFile(file, again);
  EXPECT_THAT(again.rolled_back, IsEmpty());
}

// Keeps the order of the calls, which some tests compare and others sort away.
std::vector<std::string> PagesShown(const FakeUi& ui) {
  std::vector<std::string> names;
  for (const ShownPage& p : ui.pages) names.push_back(p.page);
  return names;
}

// The parameter is the file format, so each test below runs once for Jet3 and once for Jet4.
class InspectRunTest : public ::testing::TestWithParam<mklayout::Format> {
 protected:
  // The file name is the same each time, so a second call in one test replaces the file of the
  // first.
  std::string Write(const std::vector<Button>& buttons, const std::vector<Line>& lines = {}) {
    return WriteLayout(dir_, "layout.kpx", buttons, lines, GetParam());
  }
  // The findings of the one page shown, or fails.
  ShownPage OnlyPage(const std::vector<Button>& buttons) {
    FakeUi ui;
    InspectLayoutFile(Write(buttons), ui);
    EXPECT_THAT(ui.pages, SizeIs(1));
    EXPECT_THAT(ui.errors, IsEmpty());
    // The checks above do not end the function, so an empty page is returned when none was shown,
    // because front() on an empty vector is undefined.
    return ui.pages.empty() ? ShownPage{} : ui.pages.front();
  }
  TempDir dir_;
};

TEST_P(InspectRunTest, ReservedPagesAreSkippedInAnyCase) {
  // A page is reserved when its name begins with main or is exactly control, in any case. So
  // mainmenu and main2 are left out, while CONTROL2, XMAIN and MAI are examined.
  const std::vector<std::string> skipped = {"Main",    "MAINMENU", "main2",
                                            "control", "CONTROL",  "MAIN"};
  const std::vector<std::string> examined = {"XMAIN", "CONTROL2", "CONTROL1", "MAI", "xcontrol"};
  std::vector<Button> buttons;
  // Every page gets a button on 40, so a page wrongly examined or wrongly left out shows up in the
  // list.
  for (const auto& page : skipped) buttons.push_back(B(page, "A.BTN", 40));
  for (const auto& page : examined) buttons.push_back(B(page, "A.BTN", 40));
  FakeUi ui;
  InspectLayoutFile(Write(buttons), ui);
  std::vector<std::string> shown = PagesShown(ui);
  // Both lists are sorted because the order of pages is the engine's, which is not what this test
  // is about.
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> expected = examined;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
}

TEST_P(InspectRunTest, KeysOutsideSevenToThirtyFiveAreInvalid) {
  struct Case {
    int32_t key;
    bool invalid;
  };
  // Covers both edges, 7 and 35, with their outer neighbours 6 and 36, then zero, negative and
  // very large values. An even key such as 8 is inside the range and so not invalid.
  const std::vector<Case> cases = {{7, false},  {35, false}, {8, false},        {6, true},
                                   {36, true},  {0, true},   {-1, true},        {-32768, true},
                                   {100, true}, {21, false}, {2147483647, true}};
  std::vector<Button> buttons;
  for (size_t k = 0; k < cases.size(); ++k) {
    // One button to a page, so no key is shared and the duplicate list stays empty.
    buttons.push_back(B("PAGE" + std::to_string(k) + "X", "A.BTN", cases[k].key));
  }
  FakeUi ui;
  InspectLayoutFile(Write(buttons), ui);
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("key " + std::to_string(cases[k].key));
    const std::string page = "PAGE" + std::to_string(k) + "X";
    const auto it = std::find_if(ui.pages.begin(), ui.pages.end(),
                                 [&](const ShownPage& p) { return p.page == page; });
    // A page with a valid key must not be shown at all. Ending the test here on a mismatch also
    // keeps the lines below from reading through an end iterator.
    ASSERT_EQ(it != ui.pages.end(), cases[k].invalid);
    if (cases[k].invalid) {
      EXPECT_EQ(it->invalid, std::to_string(cases[k].key));
      EXPECT_EQ(it->duplicate, "");
    }
  }
}

TEST_P(InspectRunTest, KeyListsOfOnePage) {
  struct Case {
    std::string what;
    std::vector<Button> buttons;
    // The expected lists: invalid has an entry for each faulty button in ascending order, so two
    // on 40 give 40,40; duplicate has one entry for each shared key, so the same two give 40.
    std::string invalid, duplicate;
  };
  const std::string p = "ABCDFront^Desk1";
  // A preview button, in any case, and a button with a null name are left out of the invalid list
  // but still count as sharing a key. So pre_view.btn and A.BTN on 50 give one invalid 50, which
  // is A.BTN's, and a duplicate 50. An empty name is not null, and its key is listed.
  const std::vector<Case> cases = {
      {"two on 40", {B(p, "A.BTN", 40), B(p, "B.BTN", 40), B(p, "C.BTN", 7)}, "40,40", "40"},
      {"invalid in ascending order",
       {B(p, "A.BTN", 40), B(p, "B.BTN", 3), B(p, "C.BTN", -2), B(p, "D.BTN", 36)},
       "-2,3,36,40",
       ""},
      {"duplicate inside the slots only", {B(p, "A.BTN", 9), B(p, "B.BTN", 9)}, "", "9"},
      {"PRE_VIEW.BTN alone on 50", {B(p, "PRE_VIEW.BTN", 50), B(p, "A.BTN", 3)}, "3", ""},
      {"pre_view.btn shares 50", {B(p, "pre_view.btn", 50), B(p, "A.BTN", 50)}, "50", "50"},
      {"Pre_View.Btn on 0 with another 0", {B(p, "Pre_View.Btn", 0), B(p, "A.BTN", 0)}, "0", "0"},
      {"null name on 40 with a second 40",
       {Button{p, std::nullopt, 40}, B(p, "A.BTN", 40)},
       "40",
       "40"},
      {"empty name on 40 is invalid", {B(p, "", 40)}, "40", ""},
      {"null keys are never listed",
       {Button{p, "A.BTN", std::nullopt}, Button{p, "B.BTN", std::nullopt}, B(p, "C.BTN", 1)},
       "1",
       ""},
      {"several duplicate groups",
       {B(p, "A", 9), B(p, "B", 9), B(p, "C", 8), B(p, "D", 8)},
       "",
       "8,9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShownPage shown = OnlyPage(c.buttons);
    EXPECT_EQ(shown.page, p);
    EXPECT_EQ(shown.invalid, c.invalid);
    EXPECT_EQ(shown.duplicate, c.duplicate);
  }
}

TEST_P(InspectRunTest, PagesWithoutFindingsAreNotShown) {
  FakeUi ui;
  const std::string path =
      Write({B("ABCDDesk1", "PRE_VIEW.BTN", 50), B("ABCDDesk1", "A", 7),
             Button{"ABCDDesk2", std::nullopt, 99}, Button{"ABCDDesk2", "A", std::nullopt}},
            {{"ABCDLinesOnly", 0, 5, 40}});
  InspectLayoutFile(path, ui);
  EXPECT_THAT(ui.pages, IsEmpty());
  EXPECT_THAT(ui.messages,
              ElementsAre("No errors found in file: " + path + ".  Inspection complete."));
}

TEST_P(InspectRunTest, PageNamesDifferingInCaseAreOnePage) {
  // The second pair differs in an accented letter too, so folding the case of ASCII letters alone
  // would not be enough.
  for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{
           {"ABCDPage1", "abcdpage1"}, {"ABCDPâge1", "abcdPÂGE1"}}) {
    SCOPED_TRACE(first);
    const ShownPage shown =
        OnlyPage({B(first, "A.BTN", 9), B(second, "B.BTN", 9), B(second, "C", 3)});
    EXPECT_EQ(shown.invalid, "3");
    EXPECT_EQ(shown.duplicate, "9");
  }
}

TEST_P(InspectRunTest, PageNameWithApostropheIsExamined) {
  // An apostrophe also delimits text in a query, so a name with two of them shows that it reaches
  // the engine whole. Finding 40 twice means both of its rows were matched.
  const ShownPage shown =
      OnlyPage({B("ABCDO'Brien's^Desk1", "A.BTN", 40), B("ABCDO'Brien's^Desk1", "B.BTN", 40),
                B("ABCDOther", "C.BTN", 7)});
  EXPECT_EQ(shown.page, "ABCDO'Brien's^Desk1");
  EXPECT_EQ(shown.invalid, "40,40");
}

TEST_P(InspectRunTest, EachFaultyPageIsShownOnceInPageListOrderWithTheFileOpen) {
  std::vector<Button> buttons;
  // Written in neither ascending nor descending order, so that the order of the rows and a sorted
  // order can be told apart.
  for (const std::string page : {"ABCDDesk3", "ABCDDesk1", "ABCDClean", "ABCDDesk2"}) {
    // Key 1 makes a page faulty and 7 leaves the clean one without findings.
    buttons.push_back(B(page, "A.BTN", page == "ABCDClean" ? 7 : 1));
  }
  const std::string path = Write(buttons);
  // The page list's order is the engine's: compare with it.
  std::vector<std::string> listed;
  {
    // The block ends the life of the file and its record set before the run opens the same path.
    LayoutFile file = DefaultWorkspace().OpenDatabase(path, settings::DatabasePassword, true);
    layoutfile::Recordset pages = file.queries->PageList();
    for (pages.MoveFirst(); !pages.Eof(); pages.MoveNext()) {
      // The clean page is in the engine's list but must not be shown, so it is left out of the
      // expected names.
      if (pages.Field("PageName").AsText() != "ABCDClean") {
        listed.push_back(pages.Field("PageName").AsText());
      }
    }
  }
  std::vector<std::string> current_during_call;
  FakeUi ui([&](const ShownPage&) {
    // The findings state is the page's own while its view is open.
    current_during_call.push_back(Global.CurrentPageName);
    // Checked while a page is on view: the closing message may come only after the last one.
    EXPECT_TRUE(ui.messages.empty());
    return PageOutcome::kClosed;
  });
  const RunSummary summary = InspectLayoutFile(path, ui);
  EXPECT_EQ(PagesShown(ui), listed);
  // Global.CurrentPageName was noted during each call, so it must already name the page being
  // shown and not the one before.
  EXPECT_EQ(current_during_call, listed);
  // FakeUi noted this at the time of each call; by now the run has closed the file, as checked
  // below.
  for (const ShownPage& p : ui.pages) EXPECT_TRUE(p.file_open);
  EXPECT_THAT(ui.messages, ElementsAre("Inspection complete."));
  EXPECT_TRUE(summary.completed);
  EXPECT_TRUE(summary.had_findings);
  EXPECT_FALSE(Global.LayoutDatabase.IsOpen());
}

TEST_P(InspectRunTest, FindingsStateKeepsTheLastPageExamined) {
  const std::string path = Write({B("ABCDOnly", "A.BTN", 40), B("ABCDOnly", "B.BTN", 40)});
  FakeUi ui;
  InspectLayoutFile(path, ui);
  // The run closes the file but leaves its findings behind, so code that runs afterwards can still
  // read the page name and both key lists.
  EXPECT_EQ(Global.CurrentPageName, "ABCDOnly");
  EXPECT_EQ(Global.InvalidKeyList, "40,40");
  EXPECT_EQ(Global.DuplicateKeyList, "40");
  EXPECT_FALSE(Global.LayoutDatabase.IsOpen());
  EXPECT_EQ(Global.LayoutWorkspace, &DefaultWorkspace());
}

TEST_P(InspectRunTest, EmptyOrReservedOnlyFilesFindNoErrors) {
  // One file has no buttons at all, the other only reserved pages with keys that would be invalid
  // elsewhere; both must end as a complete run without findings.
  for (const auto& buttons : std::vector<std::vector<Button>>{
           {}, {B("MAIN", "A", 99), B("Control", "B", 99), B("mainx", "C", 99)}}) {
    FakeUi ui;
    const std::string path = Write(buttons);
    const RunSummary summary = InspectLayoutFile(path, ui);
    EXPECT_THAT(ui.pages, IsEmpty());
    EXPECT_THAT(ui.messages,
                ElementsAre("No errors found in file: " + path + ".  Inspection complete."));
    EXPECT_TRUE(summary.completed);
    EXPECT_FALSE(summary.had_findings);
  }
}

TEST_P(InspectRunTest, AbandonEndsTheRunWithoutTheClosingMessage) {
  const std::string path = Write({B("ABCDDesk1", "A", 1), B("ABCDDesk2", "A", 1)});
  // Both pages are faulty, so a run that went on after the first would show a second one.
  FakeUi ui([](const ShownPage&) { return PageOutcome::kAbandon; });
  const RunSummary summary = InspectLayoutFile(path, ui);
  EXPECT_THAT(ui.pages, SizeIs(1));
  EXPECT_THAT(ui.messages, IsEmpty());
  // Abandoning leaves the run incomplete, unlike stopping, which the next test expects to count as
  // completed.
  EXPECT_FALSE(summary.completed);
  EXPECT_FALSE(Global.LayoutDatabase.IsOpen());
}

// Stopped on a page, the run goes to its closing message as after the last
// page, which says it was stopped; the pages after it are neither collected
// nor shown.
TEST_P(InspectRunTest, StopEndsTheRunWithTheClosingMessage) {
  const std::string path =
      Write({B("ABCDDesk1", "A", 1), B("ABCDDesk2", "A", 1), B("ABCDDesk3", "A", 1)});
  // Answers the first page with a stop while two more faulty pages are waiting.
  FakeUi ui([](const ShownPage&) { return PageOutcome::kStop; });
  const RunSummary summary = InspectLayoutFile(path, ui);
  ASSERT_THAT(ui.pages, SizeIs(1));
  EXPECT_THAT(ui.messages, ElementsAre("Inspection stopped by the user before the last page."));
  // A stopped run sets both flags, so completed alone does not mean that every page was examined.
  EXPECT_TRUE(summary.completed);
  EXPECT_TRUE(summary.stopped);
  // The state still names the page the run stopped on, which shows that no later page was
  // collected.
  EXPECT_EQ(Global.CurrentPageName, ui.pages[0].page);
  EXPECT_FALSE(Global.LayoutDatabase.IsOpen());
}

// Asked for, the pages with findings are counted once before the first is
// shown; the findings collected afterwards are the same.
TEST_P(InspectRunTest, FaultyPagesAreCountedBeforeTheFirstIsShown) {
  // Three pages count: Desk1 and Desk3 for an invalid key and Desk2 for a shared 9. The clean page
  // and the reserved MAIN do not.
  const std::string path = Write({B("ABCDDesk1", "A", 1), B("ABCDClean", "A", 7),
                                  B("ABCDDesk2", "A", 9), B("ABCDDesk2", "B", 9),
                                  B("ABCDDesk3", "A", 40), B("MAIN", "A", 1)});
  // With the default options no count is reported, and this run's pages serve as the measure for
  // the counting run.
  FakeUi plain;
  InspectLayoutFile(path, plain);
  EXPECT_THAT(plain.counted, IsEmpty());

  FakeUi counting;
  InspectOptions options;
  options.count_faulty_pages = true;
  InspectLayoutFile(path, counting, options);
  ASSERT_THAT(counting.counted, SizeIs(1));
  EXPECT_EQ(counting.counted[0].count, 3u);
  // FakeUi stores how many pages it had shown when the count came, so 0 means the count was first.
  EXPECT_EQ(counting.counted[0].pages_shown_before, 0u);
  // Both lists are read by the same index below, so their lengths must agree first.
  ASSERT_EQ(counting.pages.size(), plain.pages.size());
  for (size_t k = 0; k < plain.pages.size(); ++k) {
    EXPECT_EQ(counting.pages[k].page, plain.pages[k].page);
    EXPECT_EQ(counting.pages[k].invalid, plain.pages[k].invalid);
    EXPECT_EQ(counting.pages[k].duplicate, plain.pages[k].duplicate);
  }
}

TEST_P(InspectRunTest, EngineErrorsAreShownAndTheNextRunWorks) {
  using layoutfile::ErrorCode;
  mklayout::DatabaseSpec no_buttons = mklayout::LayoutSpec({}, {}, GetParam());
  // The first table of the spec is BUTTONTB, so this leaves a readable file without the table the
  // run needs.
  no_buttons.tables.erase(no_buttons.tables.begin());
  mklayout::DatabaseSpec no_keydata = mklayout::LayoutSpec({B("ABCDX", "A", 1)}, {}, GetParam());
  // Column 2 is keydata. Its value has to leave every row together with the column itself, or rows
  // and columns would no longer line up.
  for (mklayout::Row& row : no_keydata.tables[0].rows) row.erase(row.begin() + 2);
  no_keydata.tables[0].columns.erase(no_keydata.tables[0].columns.begin() + 2);
  {
    std::ofstream junk(dir_.path() / "junk.kpx", std::ios::binary);
    junk << std::string(4096, 'x');
  }
  struct Case {
    std::string what;
    std::string path;
    std::string password;
    ErrorCode expected;
  };
  // A sound file, used with a wrong password among the cases and with the default options at the
  // end.
  const std::string good = Write({B("ABCDX", "A", 1)});
  const std::string pw = std::string(settings::DatabasePassword);
  const std::vector<Case> cases = {
      {"no such file", (dir_.path() / "missing.kpx").string(), pw, ErrorCode::kFileNotFound},
      {"not a database", (dir_.path() / "junk.kpx").string(), pw, ErrorCode::kNotADatabase},
      {"wrong password", good, "0000", ErrorCode::kWrongPassword},
      {"no BUTTONTB", WriteSpec(dir_, "nobuttons.kpx", no_buttons), pw, ErrorCode::kTableNotFound},
      {"no keydata", WriteSpec(dir_, "nokey.kpx", no_keydata), pw, ErrorCode::kFieldNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUi ui;
    InspectOptions options;
    options.password = c.password;
    const RunSummary summary = InspectLayoutFile(c.path, ui, options);
    // Exactly one error for each case; the number is read from it below, so an empty list has to
    // end the test here.
    ASSERT_THAT(ui.errors, SizeIs(1));
    EXPECT_EQ(ui.errors[0].number, static_cast<int>(c.expected)) << ui.errors[0].text;
    // Only the wrong password case differs from the real one, and its error text must not repeat
    // what was typed.
    if (c.password != pw) {
      EXPECT_THAT(ui.errors[0].text, ::testing::Not(::testing::HasSubstr(c.password)));
    }
    EXPECT_THAT(ui.messages, IsEmpty());
    EXPECT_FALSE(summary.completed);
    // A failed run has to leave the shared database closed as well, since the next case goes
    // through the same Global.
    EXPECT_FALSE(Global.LayoutDatabase.IsOpen());
  }
  // After five failed runs in a row an ordinary one must still work, so no state of theirs may
  // linger.
  FakeUi after;
  InspectLayoutFile(good, after);
  EXPECT_THAT(after.pages, SizeIs(1));
  EXPECT_THAT(after.messages, ElementsAre("Inspection complete."));
}

INSTANTIATE_TEST_SUITE_P(Formats, InspectRunTest,
                         ::testing::Values(mklayout::Format::kJet3, mklayout::Format::kJet4),
                         [](const auto& info) {
                           // Becomes the ending of each test's name, where GoogleTest expects only
                           // letters, digits and underscores.
                           return info.param == mklayout::Format::kJet3 ? "Jet3" : "Jet4";
                         });

}  // namespace
}  // namespace inspection::testing
