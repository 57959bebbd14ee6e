// The repair walk on builder files, pressed on every faulty page in turn:
// lowest free odd slot, rows in ascending old key, each row once, and all
// or nothing per page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fake_ui.h"
#include "inspection/global.h"
#include "inspection/inspect_run.h"
#include "layout_files.h"
#include "lock_holder.h"
#include "layoutfile/error.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/page_repair.h"
#include "review/logic/written_before.h"

namespace inspection::testing {
namespace {

using Status = review::RepairOutcome::Status;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr const char* kPage = "ABCDFront^Desk1";

// Buttons named in `names` end with exactly `keys` between them (which copy
// of a duplicated key gets the lower slot is not fixed).
struct KeysAfter {
  // Matched in any case through KeysOf. An empty `keys` means that the named buttons hold no key
  // at all.
  std::vector<std::string> names;
  std::vector<int64_t> keys;
};

// One page layout and what the repair must make of it. All the cases put their buttons on kPage,
// and `after` names just the buttons worth checking. The two counts are read only for
// kUnrepairable, so the other cases leave them at 0.
struct RepairCase {
  std::string what;
  std::vector<Button> buttons;
  Status status;
  std::vector<KeysAfter> after;
  // For an unrepairable page: the buttons to re-key and the free slots.
  size_t faulty = 0, free = 0;
};

// Pools the keys of several buttons and sorts them, so {"A9", "B9"} gives {9, 11} whichever of the
// two got the 9. Give each name once: a repeated name would add its keys again.
std::vector<int64_t> KeysOfAll(const std::string& path, const std::vector<std::string>& names) {
  std::vector<int64_t> keys;
  for (const std::string& name : names) {
    for (int64_t k : KeysOf(path, kPage, name)) keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Both ends are included: ValidOdd(7, 31) gives 13 buttons, V7 to V31, and so leaves only 33 and
// 35 free. `from` has to be odd for the buttons to take slots.
std::vector<Button> ValidOdd(int32_t from, int32_t to) {
  std::vector<Button> buttons;
  for (int32_t k = from; k <= to; k += 2) buttons.push_back(B(kPage, "V" + std::to_string(k), k));
  return buttons;
}

std::vector<Button> Plus(std::vector<Button> a, const std::vector<Button>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each TEST_P runs once per file format, with a folder of its own. Tests that write a layout must
// pass GetParam() on, or both runs would use the default format.
class RepairTest : public ::testing::TestWithParam<mklayout::Format> {
 protected:
  TempDir dir_;
};

TEST_P(RepairTest, RepairWalk) {
  // A slot counts as taken only when a valid button holds it, so the key of a duplicate is itself
  // free. With a valid 7, two buttons on 9 get 9 and 11; without it they get 7 and 9. In the case
  // with old keys 3, 9, 9 and 40 the walk hands out 9, 11, 13 and 15 in that order. Valid keys up
  // to 33 leave one slot for three faulty buttons, and sixteen duplicates exceed the 15 slots
  // there are, so both of those pages are refused whole.
  const std::vector<RepairCase> cases = {
      {"two on 9 with a valid 7",
       {B(kPage, "A9", 9), B(kPage, "B9", 9), B(kPage, "V7", 7)},
       Status::kRepaired,
       {{{"A9", "B9"}, {9, 11}}, {{"V7"}, {7}}}},
      {"two on 9 without a valid 7",
       {B(kPage, "A9", 9), B(kPage, "B9", 9)},
       Status::kRepaired,
       {{{"A9", "B9"}, {7, 9}}}},
      {"two on 8: an even slot is never free",
       {B(kPage, "A8", 8), B(kPage, "B8", 8)},
       Status::kRepaired,
       {{{"A8", "B8"}, {7, 9}}}},
      {"two on 40 stand in both lists and are each selected once",
       {B(kPage, "A40", 40), B(kPage, "B40", 40), B(kPage, "V7", 7)},
       Status::kRepaired,
       {{{"A40", "B40"}, {9, 11}}}},
      {"ascending old keys: below 7, duplicated slots, above 35",
       {B(kPage, "I40", 40), B(kPage, "A9", 9), B(kPage, "I3", 3), B(kPage, "B9", 9),
        B(kPage, "V7", 7)},
       Status::kRepaired,
       {{{"I3"}, {9}}, {{"A9", "B9"}, {11, 13}}, {{"I40"}, {15}}, {{"V7"}, {7}}}},
      {"PRE_VIEW.BTN alone on 50 keeps its key",
       {B(kPage, "Pre_View.Btn", 50), B(kPage, "I1", 1)},
       Status::kRepaired,
       {{{"Pre_View.Btn"}, {50}}, {{"I1"}, {7}}}},
      {"PRE_VIEW.BTN sharing 50 is re-keyed like any duplicate",
       {B(kPage, "PRE_VIEW.BTN", 50), B(kPage, "X50", 50)},
       Status::kRepaired,
       {{{"PRE_VIEW.BTN", "X50"}, {7, 9}}}},
      {"a valid even key is neither disturbed nor handed out",
       {B(kPage, "V8", 8), B(kPage, "V7", 7), B(kPage, "I1", 1), B(kPage, "I2", 2)},
       Status::kRepaired,
       {{{"V8"}, {8}}, {{"V7"}, {7}}, {{"I1", "I2"}, {9, 11}}}},
      {"null keys and null names stay as they are",
       {Button{kPage, "N", std::nullopt}, Button{kPage, std::nullopt, 60}, B(kPage, "I0", 0)},
       Status::kRepaired,
       {{{"N"}, {}}, {{"I0"}, {7}}}},
      {"as many faulty buttons as free slots",
       Plus(ValidOdd(7, 31), {B(kPage, "I1", 1), B(kPage, "I2", 2)}),
       Status::kRepaired,
       {{{"I1", "I2"}, {33, 35}}}},
      {"more faulty buttons than free slots: nothing is written",
       Plus(ValidOdd(7, 33), {B(kPage, "I1", 1), B(kPage, "I2", 2), B(kPage, "I3", 3)}),
       Status::kUnrepairable,
       {{{"I1"}, {1}}, {{"I2"}, {2}}, {{"I3"}, {3}}},
       3,
       1},
      {"sixteen duplicates on one key, no valid button",
       std::vector<Button>(16, B(kPage, "D", 9)),
       Status::kUnrepairable,
       {{{"D"}, std::vector<int64_t>(16, 9)}},
       16,
       15},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteLayout(dir_, "r.kpx", c.buttons, {}, GetParam());
    // Taken before the run, as the unrepairable cases compare the file with it byte for byte.
    const std::vector<uint8_t> before = ReadBytes(path);
    RepairingUi ui;
    InspectLayoutFile(path, ui);
    // errors[0] in the message is evaluated only if the assertion fails, which is when there is an
    // error to read.
    ASSERT_THAT(ui.errors, IsEmpty()) << ui.errors[0].text;
    // One outcome, as all the buttons stand on one page.
    ASSERT_THAT(ui.outcomes, SizeIs(1));
    EXPECT_EQ(ui.outcomes[0].status, c.status) << ui.outcomes[0].error_text;
    // A page that cannot be repaired does not end the run, so the closing message is expected for
    // both statuses.
    EXPECT_THAT(ui.messages, ElementsAre("Inspection complete."));
    for (const KeysAfter& k : c.after) {
      EXPECT_EQ(KeysOfAll(path, k.names), k.keys) << k.names[0];
    }
    if (c.status == Status::kUnrepairable) {
      // Stricter than comparing keys: the file must not be touched at all, not even rewritten with
      // the same values.
      EXPECT_EQ(ReadBytes(path), before);
      EXPECT_THAT(ui.outcomes[0].changes, IsEmpty());
      EXPECT_EQ(ui.outcomes[0].faulty_buttons, c.faulty);
      EXPECT_EQ(ui.outcomes[0].free_slots, c.free);
    } else {
      // A repaired file has nothing left to find.
      FakeUi again;
      // This run reads the repaired file afresh. It would show the page again if a new key were
      // invalid or clashed with a button that kept its key.
      InspectLayoutFile(path, again);
      EXPECT_THAT(again.pages, IsEmpty());
    }
  }
}

// What an error says a run had written: pages with changes only, re-keys
// only where the key changed; "The file was not changed." only when nothing
// was written.
TEST(WrittenBeforeErrorTest, CountsWhatWasWrittenAndSaysSo) {
  // The last two numbers are the old and the new key: 40 to 7 counts as a re-key, 9 to 9 does not.
  const review::RepairChange moved{"A", 0, 0, 1, 1, 40, 7};
  const review::RepairChange kept{"B", 0, 0, 1, 1, 9, 9};
  struct Case {
    std::vector<std::vector<review::RepairChange>> pages;
    // Chooses the wording for changes that are only foretold: "would be" in place of "is", "are"
    // and "was".
    bool predicted;
    const char* says;
  } cases[] = {
      {{}, false, "The file was not changed."},
      {{{}}, false, "The file was not changed."},  // a page with nothing to re-key
      {{}, true, "The file would not be changed."},
      {{{moved, kept}}, false,
       "1 page repaired before this error is written (1 button re-keyed); nothing else in the "
       "file was changed."},
      {{{moved, kept}, {moved, moved}, {}}, false,
       "2 pages repaired before this error are written (3 buttons re-keyed); nothing else in "
       "the file was changed."},
      {{{moved}, {moved}}, true,
       "2 pages repaired before this error would be written (2 buttons re-keyed); nothing else "
       "in the file would be changed."},
  };
  for (const Case& c : cases) {
    review::WrittenSoFar written;
    // One call per page. For {moved, kept}, {moved, moved} and an empty page the totals are 2
    // pages and 1 + 2 = 3 buttons; the empty page is not counted.
    for (const auto& page : c.pages) written.Add(page);
    EXPECT_EQ(review::WrittenBeforeError(written, c.predicted), c.says);
  }
}

TEST(UnrepairableReasonTest, GivesBothCountsAndSaysNothingWasWritten) {
  EXPECT_EQ(review::UnrepairableReason(17, 15),
            "The page has 17 faulty buttons but only 15 free key slots (odd keys 7 to 35 that "
            "no valid button holds). Nothing was written.");
  // The space after "slot" is part of the check, since "slots" would not match. The two numbers
  // choose singular or plural independently of each other.
  EXPECT_THAT(review::UnrepairableReason(2, 1),
              ::testing::HasSubstr("2 faulty buttons but only 1 free key slot "));
  EXPECT_THAT(review::UnrepairableReason(1, 0), ::testing::HasSubstr("1 faulty button but"));
}

TEST_P(RepairTest, OutcomeListsEveryRekeyedButtonWithItsRectangle) {
  // The rectangles are written out here because B() would choose its own. OK.BTN is stored first
  // but has the higher old key, so it must come second in the list of changes.
  const std::string path =
      WriteLayout(dir_, "r.kpx",
                  {Button{kPage, "OK.BTN", 40, 1, 2, 30, 40},
                   Button{kPage, "HELP.BTN", 3, 31, 2, 60, 40}, B(kPage, "V7", 7)},
                  {}, GetParam());
  RepairingUi ui;
  InspectLayoutFile(path, ui);
  ASSERT_THAT(ui.outcomes, SizeIs(1));
  const review::RepairOutcome& o = ui.outcomes[0];
  EXPECT_EQ(o.status, Status::kRepaired);
  ASSERT_THAT(o.changes, SizeIs(2));
  EXPECT_EQ(o.changes[0].button, "HELP.BTN");
  EXPECT_EQ(o.changes[0].old_key, 3);
  // Slot 7 is held by V7, so key 3 moves to 9, and key 40 then takes the next free slot, 11.
  EXPECT_EQ(o.changes[0].new_key, 9);
  EXPECT_EQ(o.changes[1].button, "OK.BTN");
  EXPECT_EQ(o.changes[1].x1, 1);
  EXPECT_EQ(o.changes[1].y1, 2);
  EXPECT_EQ(o.changes[1].x2, 30);
  EXPECT_EQ(o.changes[1].y2, 40);
  EXPECT_EQ(o.changes[1].old_key, 40);
  EXPECT_EQ(o.changes[1].new_key, 11);
}

TEST_P(RepairTest, OnlyTheRepairedPagesButtonsChange) {
  // Page order is the engine's; the unrepairable page and the reserved page
  // must come out unchanged whatever it is.
  std::vector<Button> buttons = {B(kPage, "I1", 1), B("ABCDOther2", "S1", 1), B("MAIN", "M1", 1),
                                 B("main", "M2", 1), B("ABCDOther2", "OK7", 7)};
  // These hold all fifteen slots, so the button on 99 has nowhere to go and the page cannot be
  // repaired.
  for (int32_t k = 7; k <= 35; k += 2) buttons.push_back(B("ABCDFull3", "V", k));
  buttons.push_back(B("ABCDFull3", "X", 99));
  const std::string path = WriteLayout(dir_, "r.kpx", buttons, {}, GetParam());
  RepairingUi ui;
  InspectLayoutFile(path, ui);
  // One each for kPage, ABCDOther2 and ABCDFull3. MAIN gives none, although M1 and M2 share key 1
  // there once case is ignored.
  ASSERT_THAT(ui.outcomes, SizeIs(3));
  EXPECT_THAT(KeysOf(path, kPage, "I1"), ElementsAre(7));
  // Slots are counted per page: 7 was free on kPage, but here OK7 holds it, so S1 gets 9.
  EXPECT_THAT(KeysOf(path, "ABCDOther2", "S1"), ElementsAre(9));
  EXPECT_THAT(KeysOf(path, "ABCDOther2", "OK7"), ElementsAre(7));
  EXPECT_THAT(KeysOf(path, "MAIN", "M1"), ElementsAre(1));
  // Stored under "main"; KeysOf finds it because it ignores case.
  EXPECT_THAT(KeysOf(path, "MAIN", "M2"), ElementsAre(1));
  EXPECT_THAT(KeysOf(path, "ABCDFull3", "X"), ElementsAre(99));
  EXPECT_THAT(ui.messages, ElementsAre("Inspection complete."));
}

TEST_P(RepairTest, SkippingAPageWritesNothing) {
  const std::string path =
      WriteLayout(dir_, "r.kpx", {B(kPage, "I1", 1), B("ABCDSecond", "I1", 1)}, {}, GetParam());
  const std::vector<uint8_t> before = ReadBytes(path);
  std::vector<review::RepairOutcome> outcomes;
  std::string skipped_page;
  // Skip the first page shown, repair the next.
  FakeUi ui([&](const ShownPage& shown) {
    // The engine decides which page comes first, so the test remembers the name it was shown and
    // does not assume one.
    if (skipped_page.empty()) {
      skipped_page = shown.page;
      return PageOutcome::kClosed;
    }
    // Has to come before RepairCurrentPage, which takes no arguments and works on the page and key
    // lists prepared here.
    review::PreparePageLayout(shown.page, shown.invalid, shown.duplicate);
    outcomes.push_back(review::RepairCurrentPage());
    return PageOutcome::kClosed;
  });
  InspectLayoutFile(path, ui);
  ASSERT_THAT(outcomes, SizeIs(1));
  EXPECT_EQ(outcomes[0].status, Status::kRepaired);
  // Both pages have an I1 on key 1, so only the remembered name tells which of them must still
  // have it.
  EXPECT_THAT(KeysOf(path, skipped_page, "I1"), ElementsAre(1));
  // Shows that the other page's repair did reach the file; without this the test would also pass
  // if nothing were ever written.
  EXPECT_NE(ReadBytes(path), before);
}

TEST_P(RepairTest, ReadOnlyFileIsInspectedButNotRepaired) {
  const std::string path =
      WriteLayout(dir_, "r.kpx", {B(kPage, "I1", 1), B("ABCDSecond", "I1", 1)}, {}, GetParam());
  const std::vector<uint8_t> before = ReadBytes(path);
  RepairingUi ui;
  InspectOptions options;
  options.read_only = true;
  const RunSummary summary = InspectLayoutFile(path, ui, options);
  // Read-only on request: no refusal to tell of at the start.
  EXPECT_THAT(ui.inspect_only, IsEmpty());
  ASSERT_THAT(ui.outcomes, SizeIs(1));
  // The refusal arrives as the outcome of the repair, while showing the page still works on a
  // read-only file.
  EXPECT_EQ(ui.outcomes[0].status, Status::kError);
  EXPECT_EQ(ui.outcomes[0].error_number, static_cast<int>(layoutfile::ErrorCode::kReadOnly));
  EXPECT_THAT(ui.outcomes[0].error_text, ::testing::HasSubstr("read-only"));
  // The error ends the run: no second page, no closing message.
  EXPECT_THAT(ui.pages, SizeIs(1));
  EXPECT_THAT(ui.messages, IsEmpty());
  EXPECT_FALSE(summary.completed);
  // LayoutDatabase is global, so a file left open by a run that ended in an error would still be
  // there for the next test.
  EXPECT_FALSE(Global.LayoutDatabase.IsOpen());
  EXPECT_EQ(ReadBytes(path), before);
}

// A file whose permissions let no one write is inspected and its repair
// refused, whoever runs the program: root too.
TEST_P(RepairTest, FileWithoutWriteAccessOpensReadOnly) {
  const std::string path = WriteLayout(dir_, "r.kpx", {B(kPage, "I1", 1)}, {}, GetParam());
  // Without a perm_options argument the call replaces the whole mode, which takes away write
  // access for owner, group and others alike.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const std::vector<uint8_t> before = ReadBytes(path);
  RepairingUi ui;
  InspectLayoutFile(path, ui);
  ASSERT_THAT(ui.pages, SizeIs(1));
  ASSERT_THAT(ui.outcomes, SizeIs(1));
  EXPECT_EQ(ui.outcomes[0].error_number, static_cast<int>(layoutfile::ErrorCode::kReadOnly));
  EXPECT_THAT(ui.outcomes[0].error_text, ::testing::HasSubstr("is read-only, so page"));
  EXPECT_EQ(ReadBytes(path), before);
  // The refusal must come before a journal is started, or one would be left beside a file that was
  // never changed.
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  // Windows removes no read-only file.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

// Another program has the file open shared: it is inspected read-only, and
// the repair is refused naming that program's user, with nothing written.
TEST_P(RepairTest, FileInUseElsewhereIsInspectedAndRepairSaysWho) {
  const std::string path = WriteLayout(dir_, "r.kpx", {B(kPage, "I1", 1)}, {}, GetParam());
  // The lock file stands beside the database under the same base name: r.kpx goes with r.ldb.
  const std::filesystem::path ldb = std::filesystem::path(path).replace_extension(".ldb");
  lock_test::WriteFile(ldb, lock_test::LockRecords({{"FRONTDESK", "Admin"}}));
  const std::vector<uint8_t> before = ReadBytes(path);
  // Has to stay in scope until the inspection is over, since it plays the other program. The .ldb
  // is written first because this works on that file.
  lock_test::Holder other(ldb, layoutfile::lock_file::kUserLockBase + 1, 1);
  RepairingUi ui;
  InspectLayoutFile(path, ui);
  // Told once, at the start, why nothing can be repaired.
  EXPECT_THAT(ui.inspect_only,
              ElementsAre("'" + path + "' is in use by Admin on FRONTDESK. (before any page)"));
  ASSERT_THAT(ui.pages, SizeIs(1));
  ASSERT_THAT(ui.outcomes, SizeIs(1));
  // The repair gives the reason itself and does not rely on the notice shown at the start.
  EXPECT_EQ(ui.outcomes[0].error_number, static_cast<int>(layoutfile::ErrorCode::kFileInUse));
  EXPECT_NE(ui.outcomes[0].error_text.find("in use by Admin on FRONTDESK"), std::string::npos)
      << ui.outcomes[0].error_text;
  EXPECT_EQ(ReadBytes(path), before);
}

TEST_P(RepairTest, ButtonRekeyedElsewhereSinceTheInspectionIsLeftAlone) {
  // Another writer gives I2 a valid key between the drawing and Repair.
  // Whether the engine then refuses the batch or the repair passes I2 by,
  // I2 must keep the other writer's key and nothing may be half written.
  const std::string path =
      WriteLayout(dir_, "r.kpx", {B(kPage, "I1", 1), B(kPage, "I2", 2)}, {}, GetParam());
  std::vector<review::RepairOutcome> outcomes;
  FakeUi ui([&](const ShownPage& shown) {
    // Fills the combined key list and Review.KeySlotFree, which PlanRepair is given next.
    review::PreparePageLayout(shown.page, shown.invalid, shown.duplicate);
    const review::RepairPlan plan =
        review::PlanRepair(*Global.LayoutDatabase.queries, shown.page,
                           review::CurrentCombinedKeyList(), review::Review.KeySlotFree);
    // Changes are planned by ascending old key, so index 0 is I1 and index 1 is I2. The plan is
    // made only to get at the row of I2, whose key then goes from 2 to 30, a valid even key.
    layoutfile::ApplyKeyChanges(*Global.LayoutDatabase.db, "BUTTONTB", "keydata",
                                {{plan.changes.at(1).row, 2, 30}});
    outcomes.push_back(review::RepairCurrentPage());
    return PageOutcome::kClosed;
  });
  InspectLayoutFile(path, ui);
  ASSERT_THAT(outcomes, SizeIs(1));
  // Holds for both results: a repair that trusted its earlier reading would have put 9 here.
  EXPECT_THAT(KeysOf(path, kPage, "I2"), ElementsAre(30));
  if (outcomes[0].status == Status::kError) {
    EXPECT_EQ(outcomes[0].error_number, static_cast<int>(layoutfile::ErrorCode::kDataChanged));
    // I1 could have been moved to 7, but a refused batch must drop the whole page.
    EXPECT_THAT(KeysOf(path, kPage, "I1"), ElementsAre(1));
  } else {
    EXPECT_EQ(outcomes[0].status, Status::kRepaired);
    EXPECT_THAT(KeysOf(path, kPage, "I1"), ElementsAre(7));
    // I2 may not be listed, since this run did not change it.
    ASSERT_THAT(outcomes[0].changes, SizeIs(1));
    EXPECT_EQ(outcomes[0].changes[0].button, "I1");
  }
}

TEST_P(RepairTest, MissingLineTableIsAnErrorOfTheViewAndEndsTheRun) {
  mklayout::DatabaseSpec spec =
      mklayout::LayoutSpec({B(kPage, "I1", 1), B("ABCDSecond", "I1", 1)}, {}, GetParam());
  // Takes the line table, the last one, out of the spec. The search for faulty buttons works
  // without it, so the page is still shown, and the error comes only when the page is laid out.
  spec.tables.pop_back();  // GRAPHICLINETB
  const std::string path = WriteSpec(dir_, "r.kpx", spec);
  const std::vector<uint8_t> before = ReadBytes(path);
  RepairingUi ui;
  InspectLayoutFile(path, ui);
  EXPECT_THAT(ui.pages, SizeIs(1));
  // No outcome at all, because the failure comes before a repair is tried. The error ends the run,
  // so the second faulty page is not shown either.
  EXPECT_THAT(ui.outcomes, IsEmpty());
  ASSERT_THAT(ui.errors, SizeIs(1));
  EXPECT_EQ(ui.errors[0].number, static_cast<int>(layoutfile::ErrorCode::kTableNotFound));
  EXPECT_THAT(ui.messages, IsEmpty());
  EXPECT_FALSE(Global.LayoutDatabase.IsOpen());
  EXPECT_EQ(ReadBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, RepairTest,
                         ::testing::Values(mklayout::Format::kJet3, mklayout::Format::kJet4),
                         [](const auto& info) {
                           // Gives test names that end in Jet3 or Jet4 and not in an index.
                           // GoogleTest requires these suffixes to be unique, so a third format
                           // needs a branch of its own here.
                           return info.param == mklayout::Format::kJet3 ? "Jet3" : "Jet4";
                         });

}  // namespace
}  // namespace inspection::testing
