// The small text rules: composed paths, key lists, page-name splitting, the
// separator of the combined key list and the key-slot table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inspection/key_list.h"
#include "inspection/layout_path.h"
#include "layoutfile/error.h"
#include "review/logic/key_slots.h"
#include "review/logic/page_name.h"

namespace inspection::testing {
namespace {

using ::testing::IsEmpty;

TEST(ComposeLayoutPathTest, OneSeparatorBetweenFolderAndFile) {
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(ComposeLayoutPath(sep, sep, "a.kpx"), sep + "a.kpx");
  EXPECT_EQ(ComposeLayoutPath(sep + "data", sep + "data", "a.kpx"), sep + "data" + sep + "a.kpx");
  // Only the file list's path decides, as the main window passes both.
  EXPECT_EQ(ComposeLayoutPath("C:", "C:" + sep, "a.kpx"), "C:a.kpx");
}

TEST(KeyListTest, WritesAndReadsCommaJoinedDecimals) {
  std::string list;
  for (int64_t key : {3, 40, 40, -7}) AppendKey(list, layoutfile::Value::Int(key));
  EXPECT_EQ(list, "3,40,40,-7");
  // Compared as whole vectors: MinGW's g++ 12 at -O2 builds an ElementsAre
  // of int literals here that expects the first value four times.
  EXPECT_EQ(ParseKeyList(list), (std::vector<int64_t>{3, 40, 40, -7}));
  EXPECT_THAT(ParseKeyList(""), IsEmpty());
  // Keys stored as floating point still list as whole numbers.
  EXPECT_EQ(KeyText(layoutfile::Value{layoutfile::Value::Kind::kDouble, 0, 12.0, {}}), "12");
  for (const char* bad : {"1,,2", "1,", "x", "1 ,2", "7.5"}) {
    EXPECT_THROW(ParseKeyList(bad), layoutfile::Error) << bad;
  }
}

TEST(PageNameTest, SplitsDeviceAndPageIdentifier) {
  struct Case {
    std::string name, device, id;
  };
  const std::vector<Case> cases = {
      {"ABCDFront^Desk1", "Front Desk", "1"},
      {"ABCDE", "", "E"},
      {"^B^D^X^Y^", " X Y", "^"},  // "^" among the first four and last stays
      {"ABCDDevice", "Devic", "e"},
      // Shorter than five characters: no device name, never a failure.
      {"ABCD", "", "D"},
      {"AB", "", "B"},
      {"", "", ""},
      // Characters, not bytes.
      {"ÄÖÜßKüche^Süd€", "Küche Süd", "€"},
      {"ÄÖÜß", "", "ß"},
      {"日本語の表示^画面１", "表示 画面", "１"},
      // A damaged byte counts as one character.
      {"ABCD\xff\xfeX", "\xff\xfe", "X"},
      {"ABCDE\xc3", "E", "\xc3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(review::GetDeviceName(c.name), c.device);
    EXPECT_EQ(review::GetPageId(c.name), c.id);
    EXPECT_EQ(review::LayoutCaption(c.name), "Device: " + c.device + ", Page: " + c.id);
  }
  EXPECT_EQ(review::LayoutCaption("ABCDFront^Desk1"), "Device: Front Desk, Page: 1");
  EXPECT_EQ(review::LayoutCaption("ABCDE"), "Device: , Page: E");
}

TEST(KeySlotsTest, SeparatorOnlyBetweenTwoNonEmptyLists) {
  EXPECT_EQ(review::KeyListSeparatorFor("9", "40,40"), ",");
  EXPECT_EQ(review::KeyListSeparatorFor("", "40"), "");
  EXPECT_EQ(review::KeyListSeparatorFor("9", ""), "");
  EXPECT_EQ(review::KeyListSeparatorFor("", ""), "");
  EXPECT_EQ(review::CombinedKeyList("40", ",", "40,40"), "40,40,40");
}

TEST(KeySlotsTest, OnlyOddSlotsBecomeFreeAndOutsideKeysAreIgnored) {
  review::KeySlotTable slots;
  EXPECT_THAT(slots.FreeSlots(), IsEmpty());
  slots.MarkOddSlotsFree();
  EXPECT_EQ(slots.FreeSlots(),
            (std::vector<int64_t>{7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35}));
  const review::KeySlotTable before = slots;
  for (int64_t outside : {-1, 0, 6, 36, 1000}) {
    slots.Set(outside, true);
    EXPECT_FALSE(slots.Free(outside));
  }
  EXPECT_EQ(slots, before);
  slots.Set(12, false);
  slots.Set(7, false);
  slots.Set(35, false);
  EXPECT_EQ(slots.FreeSlots().front(), 9);
  EXPECT_EQ(slots.FreeSlots().back(), 33);
}

}  // namespace
}  // namespace inspection::testing
