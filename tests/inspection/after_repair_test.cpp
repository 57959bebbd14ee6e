// What is shown once a page is repaired: the drawing with kept keys no
// longer marked, the report's closing advice and its summary, and the one
// shown name of a nameless button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "review/logic/button_name.h"
#include "review/logic/drawing_after_repair.h"
#include "review/logic/repair_report.h"

namespace review {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The tests reach these buttons by index, so their order is part of the fixture: 0 and 1 share key
// 9, 2 and 3 are the yellow boxes of C40 and D40, 4 and 5 the red boxes at the same corners, and 6
// is a valid button that no change names.
PageDrawing Page() {
  PageDrawing page;
  page.buttons = {
      {0, 0, 10, 10, ButtonFill::kDuplicate, "A9", 9},
      {20, 0, 30, 10, ButtonFill::kDuplicate, "B9", 9},
      // Both duplicated and invalid: drawn yellow, then red over it.
      {0, 20, 10, 30, ButtonFill::kDuplicate, "C40", 40},
      {20, 20, 30, 30, ButtonFill::kDuplicate, "D40", 40},
      {0, 20, 10, 30, ButtonFill::kInvalid, "C40", 40},
      {20, 20, 30, 30, ButtonFill::kInvalid, "D40", 40},
      {40, 0, 50, 10, ButtonFill::kValid, "V7", 7},
  };
  return page;
}

TEST(DrawingAfterRepairTest, KeptKeysAreDrawnValidAndEveryRekeyedButtonShowsItsNewKey) {
  // Each change holds a name, four corners, the old key and the new key; equal keys, as in 9, 9,
  // mean the button stays on its slot.
  const std::vector<RepairChange> changes = {
      {"A9", 0, 0, 10, 10, 9, 9},       // kept
      {"B9", 20, 0, 30, 10, 9, 11},
      {"C40", 0, 20, 10, 30, 40, 13},
      {"D40", 20, 20, 30, 30, 40, 15},
  };
  const PageDrawing after = DrawingAfterRepair(Page(), changes);
  // Must hold before the indexed checks below, which would otherwise read past the end.
  ASSERT_EQ(after.buttons.size(), Page().buttons.size());
  // Fill and key are compared as one pair, so a box with the right colour but the wrong key still
  // fails.
  const auto fill_key = [&](size_t i) { return std::pair(after.buttons[i].fill, after.buttons[i].key); };
  EXPECT_EQ(fill_key(0), std::pair(ButtonFill::kValid, std::optional<int64_t>(9)));
  // A rekeyed button keeps the colour of its old fault and only its key moves on, here from 9 to
  // 11.
  EXPECT_EQ(fill_key(1), std::pair(ButtonFill::kDuplicate, std::optional<int64_t>(11)));
  // Both copies of a button drawn twice follow its change.
  EXPECT_EQ(fill_key(2), std::pair(ButtonFill::kDuplicate, std::optional<int64_t>(13)));
  EXPECT_EQ(fill_key(4), std::pair(ButtonFill::kInvalid, std::optional<int64_t>(13)));
  EXPECT_EQ(fill_key(5), std::pair(ButtonFill::kInvalid, std::optional<int64_t>(15)));
  // No change names V7, so it passes through with its fill and key as they were.
  EXPECT_EQ(fill_key(6), std::pair(ButtonFill::kValid, std::optional<int64_t>(7)));
  // Nothing changed, nothing redrawn.
  EXPECT_EQ(DrawingAfterRepair(Page(), {}).buttons[0].fill, ButtonFill::kDuplicate);
}

// Two copies of one button in one place: each change claims one of them.
TEST(DrawingAfterRepairTest, IdenticalCopiesAreClaimedOnePerChange) {
  PageDrawing page;
  // Name, corners, key and fill are all equal, so only the position in the list tells the two
  // apart.
  page.buttons = {{0, 0, 10, 10, ButtonFill::kDuplicate, "X", 9},
                  {0, 0, 10, 10, ButtonFill::kDuplicate, "X", 9}};
  const PageDrawing after =
      DrawingAfterRepair(page, {{"X", 0, 0, 10, 10, 9, 9}, {"X", 0, 0, 10, 10, 9, 11}});
  // The first change, 9 to 9, claims box 0 and turns it valid; the second must pass over that box
  // and give key 11 to box 1.
  EXPECT_EQ(after.buttons[0].fill, ButtonFill::kValid);
  EXPECT_EQ(after.buttons[1].fill, ButtonFill::kDuplicate);
  EXPECT_EQ(after.buttons[1].key, 11);
}

TEST(ReportAdviceTest, SaysWhatIsTrueOfTheRepairedPages) {
  RepairReport report;
  // The four counts are pages inspected, repaired, skipped and unrepairable, so this file had 3
  // pages and none repaired.
  report.files.push_back({"/a.kpx", {3, 0, 1, 1}, {}, {}});
  EXPECT_EQ(ReportAdvice(report), "No page was repaired, so there is no button to re-learn.");
  EXPECT_THAT(ReportAdvice(RepairReport{}), HasSubstr("No page was repaired"));

  // Only the list of pages grows here while the repaired count stays 0, so the advice has to come
  // from the listed changes.
  report.files[0].pages.push_back({"ABCDDesk1", {}, {{"A", 0, 0, 1, 1, 9, 9}}});
  EXPECT_THAT(ReportAdvice(report), HasSubstr("kept its key, so there is no button to re-learn"));

  // One button with a new key (40 to 7) in any file is enough to change the advice, although the
  // first file still has only a kept key.
  report.files.push_back({"/b.kpx", {}, {{"ABCDDesk2", {}, {{"B", 0, 0, 1, 1, 40, 7}}}}, {}});
  EXPECT_THAT(ReportAdvice(report), HasSubstr("Re-learn every button that has a new key"));
  EXPECT_THAT(ReportAdvice(report), HasSubstr("The following sheets show"));
}

TEST(SummaryLinesTest, CountsAndWhyTheRunEndedEarly) {
  ReportFile file{"/a.kpx", {5, 1, 2, 1}, {}, {}};
  EXPECT_EQ(SummaryLines(file),
            (std::vector<std::string>{"Pages inspected: 5", "Pages repaired: 1",
                                      "Pages skipped: 2", "Pages unrepairable: 1"}));
  // The flag adds a line of its own to the four counts.
  file.stopped = true;
  EXPECT_THAT(SummaryLines(file), Contains("Stopped by the user before the last page."));
}

// Each page left with faults is named by its caption, with why and its
// keys as a reader reads them.
TEST(LeftPageLinesTest, NameThePageWhyAndItsKeys) {
  using Why = LeftPage::Why;
  // The caption leaves out the first four characters of the page name, shows ^ as a space and
  // splits off the last digit: KP01Full^House4 reads as Full House, page 4. The two numbers after
  // the reason are faulty buttons and free slots, and an empty key list reads as none.
  const struct {
    LeftPage page;
    std::vector<std::string> lines;
  } cases[] = {
      {{"KP01Full^House4", "0,36,50", "", Why::kUnrepairable, 3, 1},
       {"Device: Full House, Page: 4 (unrepairable)",
        "More faulty buttons than free key slots: 3 faulty, 1 free.",
        "Invalid keys: 0, 36, 50; duplicate keys: none"}},
      {{"KP01Bar2", "", "9,11", Why::kSkipped, 0, 0},
       {"Device: Bar, Page: 2 (skipped)", "Left as it was.",
        "Invalid keys: none; duplicate keys: 9, 11"}},
      {{"KP01Bar3", "40", "9", Why::kNotRepaired, 0, 0},
       {"Device: Bar, Page: 3 (not repaired)",
        "The run ended at the error above before its repair was written.",
        "Invalid keys: 40; duplicate keys: 9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(LeftPageLines(c.page), c.lines) << c.page.page;
}

TEST(ShownButtonNameTest, NamelessButtonsReadTheSameEverywhere) {
  EXPECT_EQ(ShownButtonName(""), "(no name)");
  EXPECT_EQ(ShownButtonName("A.BTN"), "A.BTN");
  // The label shows the new key, 7, and not the old 40; equal keys add the word kept.
  EXPECT_EQ(ButtonLabel({"", 0, 0, 1, 1, 40, 7}), "(no name)\nKey: 7");
  EXPECT_EQ(ButtonLabel({"", 0, 0, 1, 1, 9, 9}), "(no name)\nKey: 9 (kept)");
}

}  // namespace
}  // namespace review
