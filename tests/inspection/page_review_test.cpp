// The drawing of a faulty page and the free key slots it leaves for the
// repair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inspection/global.h"
#include "layoutfile/error.h"
#include "layout_files.h"
#include "review/logic/page_drawing_query.h"
#include "settings/settings.h"

namespace inspection::testing {
namespace {

using review::ButtonFill;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The part of a drawn button that the tests compare; the rectangle is left out because B() picks
// it. The matchers and EXPECT_EQ on whole vectors need the equality operator.
struct Drawn {
  std::string name;
  ButtonFill fill;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Drawn.
// A failure then prints, say, "V7/" and the number of the fill.
void PrintTo(const Drawn& d, std::ostream* os) { *os << d.name << "/" << static_cast<int>(d.fill); }

class PageReviewTest : public ::testing::Test {
 protected:
  review::PageDrawing Draw(const std::vector<Button>& buttons, const std::vector<Line>& lines,
                           const std::string& page, const std::string& invalid,
                           const std::string& duplicate) {
    // Kept in the fixture, because a test may go on to query the same file after Draw returns, as
    // SlotsAreRecomputedForEveryPage does. state_ also outlives the call, so a second Draw starts
    // from what the first one left.
    file_ = DefaultWorkspace().OpenDatabase(WriteLayout(dir_, "p.kpx", buttons, lines),
                                            settings::DatabasePassword, true);
    return review::BuildPageDrawing(*file_.queries, page, invalid, duplicate, state_);
  }
  static std::vector<Drawn> Buttons(const review::PageDrawing& d) {
    std::vector<Drawn> out;
    // Keeps the order of d.buttons, which is the paint order under test.
    for (const review::DrawButton& b : d.buttons) out.push_back({b.name, b.fill});
    return out;
  }
  TempDir dir_;
  LayoutFile file_;
  review::ReviewState state_;
};

constexpr const char* kPage = "ABCDFront^Desk1";

TEST_F(PageReviewTest, PaintOrderIsLinesDuplicatesInvalidThenValidByKey) {
  // Eight buttons on the page have a key. The two on 40 stand in both lists and are painted twice,
  // which makes the ten entries expected below: four duplicates, three invalid, three valid. Key
  // 40 occurs twice in the invalid list and still gives each button only one red entry.
  const review::PageDrawing d =
      Draw({B(kPage, "V21", 21), B(kPage, "D9a", 9), B(kPage, "I3", 3), B(kPage, "V8", 8),
            B(kPage, "D40a", 40), B(kPage, "D9b", 9), B(kPage, "D40b", 40), B(kPage, "V7", 7),
            Button{kPage, "NULLKEY", std::nullopt}, B("ABCDOther", "ELSEWHERE", 3)},
           {{kPage, 10, 20, 30}, {"ABCDOther", 0, 0, 5}}, kPage, "3,40,40", "9,40");
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0].x1, 10);
  EXPECT_EQ(d.lines[0].y1, 20);
  EXPECT_EQ(d.lines[0].x2, 40);  // x1 + xcnt
  // Duplicates and invalid buttons come in the engine's order; compare the
  // groups, and the valid buttons in ascending key order.
  const std::vector<Drawn> drawn = Buttons(d);
  // Has to be an ASSERT: the slices below use fixed offsets and would run past the end of a
  // shorter vector.
  ASSERT_EQ(drawn.size(), 10u);
  std::vector<Drawn> yellow(drawn.begin(), drawn.begin() + 4);
  std::vector<Drawn> red(drawn.begin() + 4, drawn.begin() + 7);
  const std::vector<Drawn> white(drawn.begin() + 7, drawn.end());
  auto by_name = [](const Drawn& a, const Drawn& b) { return a.name < b.name; };
  // Sorted as text, so "D40a" comes before "D9a". The white group is left unsorted on purpose: V7,
  // V8, V21 is the order by number, where text order would put V21 first.
  std::sort(yellow.begin(), yellow.end(), by_name);
  std::sort(red.begin(), red.end(), by_name);
  EXPECT_THAT(
      yellow,
      ElementsAre(Drawn{"D40a", ButtonFill::kDuplicate}, Drawn{"D40b", ButtonFill::kDuplicate},
                  Drawn{"D9a", ButtonFill::kDuplicate}, Drawn{"D9b", ButtonFill::kDuplicate}));
  // Both 40s are drawn again in red, so they show red.
  EXPECT_THAT(red,
              ElementsAre(Drawn{"D40a", ButtonFill::kInvalid}, Drawn{"D40b", ButtonFill::kInvalid},
                          Drawn{"I3", ButtonFill::kInvalid}));
  EXPECT_THAT(white, ElementsAre(Drawn{"V7", ButtonFill::kValid}, Drawn{"V8", ButtonFill::kValid},
                                 Drawn{"V21", ButtonFill::kValid}));
  // Both lists have entries, so a separator is needed to join them. Of the 15 odd slots from 7 to
  // 35 two are taken, which leaves 13; the valid button on 8 takes none.
  EXPECT_EQ(state_.KeyListSeparator, ",");
  // 7 and 21 are held by valid buttons; 9 is only duplicated, so it is free.
  EXPECT_THAT(state_.KeySlotFree.FreeSlots(),
              ElementsAre(9, 11, 13, 15, 17, 19, 23, 25, 27, 29, 31, 33, 35));
}

TEST_F(PageReviewTest, OneListAloneGivesNoSeparatorAndOnlyItsColour) {
  struct Case {
    std::vector<Button> buttons;
    std::string invalid, duplicate;
    std::vector<Drawn> drawn;
  };
  const std::vector<Case> cases = {
      {{B(kPage, "F1", 1), B(kPage, "V7", 7)},
       "1",
       "",
       {{"F1", ButtonFill::kInvalid}, {"V7", ButtonFill::kValid}}},
      {{B(kPage, "F9", 9), B(kPage, "V11", 11), B(kPage, "G9", 9)},
       "",
       "9",
       {{"F9", ButtonFill::kDuplicate},
        {"G9", ButtonFill::kDuplicate},
        {"V11", ButtonFill::kValid}}},
  };
  for (const Case& c : cases) {
    const review::PageDrawing d = Draw(c.buttons, {}, kPage, c.invalid, c.duplicate);
    // With one list empty there is nothing to join. The second case runs on the state of the
    // first, so the value must be set again by each drawing.
    EXPECT_EQ(state_.KeyListSeparator, "");
    EXPECT_THAT(d.lines, IsEmpty());
    // Compared unsorted, so the second case also fixes F9 before G9, the order in which they were
    // written.
    EXPECT_EQ(Buttons(d), c.drawn);
  }
}

TEST_F(PageReviewTest, SlotsAreRecomputedForEveryPage) {
  // Page one leaves only 35 free; page two has no valid button at all.
  std::vector<Button> buttons;
  // Fourteen valid buttons, on 7, 9, ... 33.
  for (int32_t k = 7; k <= 33; k += 2) buttons.push_back(B("ABCDOne", "V", k));
  buttons.push_back(B("ABCDOne", "I", 1));
  buttons.push_back(B("ABCDTwo", "I", 1));
  buttons.push_back(B("ABCDTwo", "PRE_VIEW.BTN", 50));  // drawn white, marks nothing
  buttons.push_back(B("ABCDTwo", "E12", 12));           // even: marks nothing new
  Draw(buttons, {}, "ABCDOne", "1", "");
  EXPECT_THAT(state_.KeySlotFree.FreeSlots(), ElementsAre(35));
  state_.KeySlotFree.Set(35, false);  // as a repair would
  // The page is stored as "ABCDTwo" and asked for in lower case, so this also checks that page
  // names match in any case. It reads the file opened by Draw and reuses state_, where 35 has just
  // been marked as taken.
  const review::PageDrawing two =
      review::BuildPageDrawing(*file_.queries, "abcdtwo", "1", "", state_);
  // All 15 odd slots are free again, 35 included, so nothing of page one was carried over.
  EXPECT_EQ(state_.KeySlotFree.FreeSlots().size(), 15u);
  EXPECT_EQ(two.buttons.size(), 3u);
  // Last because valid buttons go by ascending key and 50 follows 12.
  EXPECT_EQ(two.buttons.back().name, "PRE_VIEW.BTN");
  EXPECT_EQ(two.buttons.back().fill, ButtonFill::kValid);
}

// Runs that show nothing take the slots without drawing: they must leave
// the same state, and refuse the same pages, as the drawing does.
TEST(PageSlotsTest, SameSlotsAndRefusalsAsTheDrawing) {
  constexpr size_t kButtonY1 = 4;  // their columns in the fixture's tables
  constexpr size_t kLineX1 = 1;
  struct Case {
    const char* what;
    std::vector<Button> buttons;
    std::vector<Line> lines;
    // Positions in `buttons`, counted from 0; null_line_x1 does the same for `lines`.
    std::vector<size_t> null_y1;     // buttons stored without y1
    std::vector<size_t> null_line_x1;
    std::string invalid, duplicate;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"both lists, a null key, another page",
       {B(kPage, "V21", 21), B(kPage, "D9a", 9), B(kPage, "I3", 3), B(kPage, "V8", 8),
        B(kPage, "D40a", 40), B(kPage, "D9b", 9), B(kPage, "D40b", 40), B(kPage, "V7", 7),
        Button{kPage, "NULLKEY", std::nullopt}, B("ABCDOther", "ELSEWHERE", 3)},
       {{kPage, 10, 20, 30}},
       {},
       {},
       "3,40,40",
       "9,40",
       false},
      {"every odd slot held", [] {
         // Fifteen valid buttons take every slot from 7 to 35, so both ways must end with no free
         // slot. The button on 99 is the faulty one.
         std::vector<Button> b;
         for (int32_t k = 7; k <= 35; k += 2) b.push_back(B(kPage, "V", k));
         b.push_back(B(kPage, "I", 99));
         return b;
       }(), {}, {}, {}, "99", "", false},
      {"a valid button without y1", {B(kPage, "I", 1), B(kPage, "V", 7)}, {}, {1}, {}, "1", "",
       true},
      {"a faulty button without y1", {B(kPage, "I", 1), B(kPage, "V", 7)}, {}, {0}, {}, "1", "",
       true},
      {"a line without x1", {B(kPage, "I", 1)}, {{kPage, 1, 2, 3}}, {}, {0}, "1", "", true},
      {"no y1 where the key is null: never drawn",
       {B(kPage, "I", 1), Button{kPage, "N", std::nullopt}},
       {},
       {1},
       {},
       "1",
       "",
       false},
      {"no x1 on a line of another page", {B(kPage, "I", 1)}, {{"ABCDOther", 1, 2, 3}}, {}, {0},
       "1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before `file`, so the file object is destroyed first and the folder removed after
    // it.
    TempDir dir;
    mklayout::DatabaseSpec spec = mklayout::LayoutSpec(c.buttons, c.lines);
    // The nulls go into the finished rows, after LayoutSpec and before the file is written. Table
    // 0 holds the buttons and table 1 the lines, in the order of the case's vectors.
    for (size_t i : c.null_y1) spec.tables[0].rows[i][kButtonY1] = layoutfile::Value::Null();
    for (size_t i : c.null_line_x1) spec.tables[1].rows[i][kLineX1] = layoutfile::Value::Null();
    LayoutFile file = DefaultWorkspace().OpenDatabase(WriteSpec(dir, "p.kpx", spec),
                                                      settings::DatabasePassword, true);
    struct Result {
      review::ReviewState state;
      // Stays 0 when nothing was thrown.
      int error = 0;
      std::string text;
    };
    const auto run = [&](auto prepare) {
      Result r;
      // If only one of the two ways failed to reset these, the comparison would show it: the
      // separator would still read "stale", and slot 7 would stay free in the case where every odd
      // slot is held.
      r.state.KeyListSeparator = "stale";  // as left by another page
      r.state.KeySlotFree.Set(7, true);
      try {
        prepare(r.state);
      } catch (const layoutfile::Error& e) {
        r.error = e.number();
        r.text = e.text();
      }
      return r;
    };
    const Result drawn = run([&](review::ReviewState& state) {
      review::BuildPageDrawing(*file.queries, kPage, c.invalid, c.duplicate, state);
    });
    const Result slots = run([&](review::ReviewState& state) {
      review::BuildPageSlots(*file.queries, kPage, c.invalid, c.duplicate, state);
    });
    // A refusal must carry the same number and text both ways. The state is compared only for
    // pages that are accepted, since after a refusal it may be half filled.
    EXPECT_EQ(drawn.error != 0, c.refused) << drawn.text;
    EXPECT_EQ(slots.error, drawn.error);
    EXPECT_EQ(slots.text, drawn.text);
    if (!c.refused) {
      EXPECT_EQ(slots.state.KeyListSeparator, drawn.state.KeyListSeparator);
      EXPECT_EQ(slots.state.KeySlotFree.FreeSlots(), drawn.state.KeySlotFree.FreeSlots());
    }
  }
}

}  // namespace
}  // namespace inspection::testing
