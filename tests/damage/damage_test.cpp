// Damaged copies of the samples, built in memory: each must end in a
// layoutfile::Error with a fitting number and the file's name in its text,
// never in a crash, a hang or another exception.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "damage/jet_image.h"
#include "damage/read_all.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"

namespace damage {
namespace {

namespace lf = layoutfile;
using lf::ErrorCode;
using ::testing::HasSubstr;

// No password is set in the options. `name` takes the place of a path, and the test later looks
// for it in the error text.
std::unique_ptr<lf::Database> OpenImage(const JetImage& image, const std::string& name) {
  return lf::Database::OpenBuffer(image.bytes, name, lf::OpenOptions{});
}

// The definition of a table as the engine reads it from the intact sample.
lf::TableDef IntactTable(const JetImage& image, const std::string& table) {
  // The database is a temporary that ends with this statement, so the definition is returned by
  // value. The image is opened afresh here, so a case has to call this before its first write.
  return OpenImage(image, image.sample)->Table(table);
}

// The engine supplies the definition page and the raw usage map supplies the data page. A throw
// here reaches the test as a sample that lacks the structure.
uint32_t DataPageOf(const JetImage& image, const std::string& table) {
  auto page = FirstMappedPage(image, IntactTable(image, table).tdef_page);
  if (!page) throw std::runtime_error("sample table has no inline-mapped data page");
  return *page;
}

// The first TDEF page whose definition goes on in another page.
uint32_t ContinuedTableDef(const JetImage& image) {
  for (uint32_t page = 2; page < image.page_count(); ++page) {
    // Read before the page type is known. On other page types the value means nothing, and the
    // type test below discards it.
    const uint32_t next = image.Get32(image.PageStart(page) + lf::tdef::kNextPage);
    // The range check on `next` has to come before PageType(next), which would throw for a page
    // past the end.
    if (image.PageType(page) == lf::page_type::kTableDef && next != 0 &&
        next < image.page_count() && image.PageType(next) == lf::page_type::kTableDef) {
      return page;
    }
  }
  throw std::runtime_error("sample has no multi-page table definition");
}

// page_count() is derived from the size of `bytes`, so it shrinks with the cut. Callers work out
// `size` from the full image first.
void Truncate(JetImage& image, size_t size) { image.bytes.resize(size); }

// `name` becomes both the test's suffix and part of the file name given to the engine, so it must
// be unique and made of letters, digits or underscores. `expected` is a set because some damage
// may fairly be reported under more than one code.
struct DamageCase {
  std::string name;
  std::string sample;
  std::function<void(JetImage&)> damage;
  std::set<ErrorCode> expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of DamageCase.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name << " on " << c.sample; }

const std::set<ErrorCode> kCorrupt = {ErrorCode::kCorrupt};
const std::set<ErrorCode> kNotDatabase = {ErrorCode::kNotADatabase};
// Used for cuts in or after the header page, where either answer is accepted.
const std::set<ErrorCode> kCorruptOrNot = {ErrorCode::kCorrupt, ErrorCode::kNotADatabase};

// The lambdas run only inside a test, on that test's own image, so building this table reads no
// sample.
const std::vector<DamageCase>& Cases() {
  static const std::vector<DamageCase> cases = {
      // Size.
      {"ZeroBytes", "nwind.mdb", [](JetImage& i) { Truncate(i, 0); }, kNotDatabase},
      {"CutInsideHeader", "nwind.mdb", [](JetImage& i) { Truncate(i, 100); }, kCorruptOrNot},
      {"HeaderPageOnly", "nwind.mdb", [](JetImage& i) { Truncate(i, i.page_size()); },
       kCorruptOrNot},
      {"CutAfterCatalogDefinition", "nwind.mdb",
       [](JetImage& i) { Truncate(i, 3 * size_t{i.page_size()}); }, kCorrupt},
      {"CutAtHalfOnPageBoundary", "nwind.mdb",
       [](JetImage& i) { Truncate(i, i.PageStart(i.page_count() / 2)); }, kCorrupt},
      {"CutAtHalfMidPage", "nwind.mdb",
       [](JetImage& i) { Truncate(i, i.PageStart(i.page_count() / 2) + 1000); }, kCorruptOrNot},
      {"Jet4CutAtHalfMidPage", "DateTestDatabase.mdb",
       [](JetImage& i) { Truncate(i, i.PageStart(i.page_count() / 2) + 1000); }, kCorruptOrNot},
      {"Jet4CutBeforeFirstDataPage", "DateTestDatabase.mdb",
       [](JetImage& i) { Truncate(i, i.PageStart(DataPageOf(i, "DateTest"))); }, kCorrupt},

      // Page 0.
      {"PageZeroType", "nwind.mdb", [](JetImage& i) { i.bytes[0] = lf::page_type::kData; },
       kNotDatabase},
      {"EngineName", "nwind.mdb", [](JetImage& i) { i.bytes[lf::header::kEngineName + 9] = 'X'; },
       kNotDatabase},
      {"VersionOfNewerEngine",
       "nwind.mdb",
       [](JetImage& i) { i.bytes[lf::header::kVersion] = 2; },
       {ErrorCode::kUnsupportedFormat}},
      {"VersionUnknown",
       "DateTestDatabase.mdb",
       [](JetImage& i) { i.bytes[lf::header::kVersion] = 0x7F; },
       {ErrorCode::kUnsupportedFormat, ErrorCode::kNotADatabase}},
      // The header is XOR-obfuscated, so flipping a stored byte flips the key.
      {"DatabaseKeySetOnPlainFile", "nwind.mdb",
       [](JetImage& i) { i.bytes[lf::header::kDatabaseKey] ^= 0x5A; }, kCorrupt},
      {"DatabaseKeyChanged", "db-enc.mdb",
       [](JetImage& i) { i.bytes[lf::header::kDatabaseKey + 1] ^= 0x5A; }, kCorrupt},
      {"EncodedCatalogPageByte", "db-enc.mdb",
       [](JetImage& i) { i.bytes[i.PageStart(lf::catalog::kPage)] ^= 0x01; }, kCorrupt},

      // Table definitions.
      {"CatalogPageNotADefinition", "nwind.mdb",
       [](JetImage& i) { i.bytes[i.PageStart(lf::catalog::kPage)] = lf::page_type::kData; },
       kCorrupt},
      {"DefinitionContinuesIntoItself", "testV1997.mdb",
       [](JetImage& i) {
         // The link leads back to a page that exists and has the right type, so range and type
         // checks alone cannot end the walk.
         const uint32_t page = ContinuedTableDef(i);
         i.Put32(i.PageStart(page) + lf::tdef::kNextPage, page);
       },
       kCorrupt},
      {"DefinitionContinuesPastEnd", "testV1997.mdb",
       [](JetImage& i) {
         // The last page is page_count() - 1, so the link points eight pages beyond it.
         i.Put32(i.PageStart(ContinuedTableDef(i)) + lf::tdef::kNextPage, i.page_count() + 7);
       },
       kCorrupt},
      {"ColumnCountHuge", "nwind.mdb",
       [](JetImage& i) {
         // The page is looked up while the image still opens; the write comes last. A reader that
         // trusted the count of 65535 would run far past the definition.
         i.Put16(i.PageStart(IntactTable(i, "Orders").tdef_page) + i.format->tdef_num_cols, 0xFFFF);
       },
       kCorrupt},
      {"Jet4ColumnCountHuge", "DateTestDatabase.mdb",
       [](JetImage& i) {
         i.Put16(i.PageStart(IntactTable(i, "DateTest").tdef_page) + i.format->tdef_num_cols,
                 0xFFFF);
       },
       kCorrupt},

      // Data pages.
      {"RowOffsetPastPageEnd", "nwind.mdb",
       [](JetImage& i) {
         // Keeps the flag bits, so the row stays the same kind of row, and sets every offset bit,
         // the largest offset the entry can hold.
         const size_t slot = i.SlotOffset(DataPageOf(i, "Orders"), 0);
         i.Put16(slot, (i.Get16(slot) & lf::row_flag::kFlagMask) | lf::row_flag::kOffsetMask);
       },
       kCorrupt},
      {"Jet4RowOffsetPastPageEnd", "DateTestDatabase.mdb",
       [](JetImage& i) {
         const size_t slot = i.SlotOffset(DataPageOf(i, "DateTest"), 0);
         // Here the flags are cleared as well, so the entry looks like an ordinary live row with a
         // bad offset.
         i.Put16(slot, lf::row_flag::kOffsetMask);
       },
       kCorrupt},
      {"RowEndsBeforeItStarts", "nwind.mdb",
       [](JetImage& i) {
         // Row 1 ends where row 0 starts. On a 2048-byte page with row 0 at 1950, row 1 would now
         // run from 2047 to 1950.
         i.Put16(i.SlotOffset(DataPageOf(i, "Orders"), 1),
                 static_cast<uint16_t>(i.page_size() - 1));
       },
       kCorrupt},
      {"RowOffsetInsidePageHeader", "nwind.mdb",
       [](JetImage& i) { i.Put16(i.SlotOffset(DataPageOf(i, "Orders"), 0), 2); }, kCorrupt},
      {"RowCountHuge", "nwind.mdb",
       [](JetImage& i) {
         // At two bytes a slot, 65535 rows would need 131070 bytes of row table, more than a page
         // holds.
         i.Put16(i.PageStart(DataPageOf(i, "Orders")) + i.format->data_row_count, 0xFFFF);
       },
       kCorrupt},

      // Usage maps.
      {"UsageMapListsPagesPastEnd", "nwind.mdb",
       [](JetImage& i) {
         // The first byte of the map row is its type, so the page number to damage starts one byte
         // in.
         const size_t row = UsageMapRow(i, IntactTable(i, "Orders").tdef_page);
         i.Put32(row + 1, i.page_count() + 100);  // start page or first bitmap page
       },
       kCorrupt},
      {"UsageMapPointerPastEnd", "nwind.mdb",
       [](JetImage& i) {
         // Replaces the pointer in the definition and leaves the map itself intact, so the failure
         // comes from following the pointer.
         i.Put32(i.PageStart(IntactTable(i, "Orders").tdef_page) + i.format->tdef_usage_map,
                 lf::MakePgRow(i.page_count() + 5, 0));
       },
       kCorrupt},
      {"UsageMapPointerToMissingRow", "DateTestDatabase.mdb",
       [](JetImage& i) {
         // Keeps the pointer's page and changes only its row, so the page can still be read. The
         // case relies on that page holding no more than 200 rows.
         const size_t at =
             i.PageStart(IntactTable(i, "DateTest").tdef_page) + i.format->tdef_usage_map;
         i.Put32(at, lf::MakePgRow(lf::PageOf(i.Get32(at)), 200));
       },
       kCorrupt},
      {"UsageMapTypeUnknown", "nwind.mdb",
       [](JetImage& i) { i.bytes[UsageMapRow(i, IntactTable(i, "Orders").tdef_page)] = 0x7E; },
       kCorrupt},

      // Pointer chains: catalog rows of nwind are relocated, so the loop is
      // met while opening.
      {"OverflowPointerLoop", "nwind.mdb",
       [](JetImage& i) {
         // value() throws if the sample has no such row, which the test reports as a missing
         // structure. The pointer is the first four bytes of the row, and it is made to name its
         // own slot.
         const Slot s = FindOverflowPointer(i).value();
         i.Put32(i.RowBounds(s.page, s.row).first, lf::MakePgRow(s.page, s.row));
       },
       kCorrupt},
      {"OverflowPointerPastEnd", "nwind.mdb",
       [](JetImage& i) {
         const Slot s = FindOverflowPointer(i).value();
         i.Put32(i.RowBounds(s.page, s.row).first, lf::MakePgRow(i.page_count() + 3, 0));
       },
       kCorrupt},
      {"LongValueChainLoop", "nwind.mdb",
       [](JetImage& i) {
         // A chained long-value row starts with the pointer to its next part, so overwriting those
         // four bytes makes the value continue in itself without end.
         const Slot s = FindLongValueLink(i).value();
         i.Put32(i.RowBounds(s.page, s.row).first, lf::MakePgRow(s.page, s.row));
       },
       kCorrupt},
      {"LongValueChainPastEnd", "nwind.mdb",
       [](JetImage& i) {
         // The row keeps its data; just the link to the next part leaves the file.
         const Slot s = FindLongValueLink(i).value();
         i.Put32(i.RowBounds(s.page, s.row).first, lf::MakePgRow(i.page_count() + 3, 0));
       },
       kCorrupt},
  };
  return cases;
}

// A damage case proves nothing if the engine fails on the intact file too.
void ExpectIntactReads(const std::string& sample) {
  static std::map<std::string, bool> checked;
  if (checked.count(sample)) return;
  // Set before the read, so a sample that fails intact is reported once, by the first test to use
  // it, and not again by its other cases.
  checked[sample] = true;
  JetImage image = LoadSample(sample);
  EXPECT_NO_THROW(ReadAll(*OpenImage(image, sample))) << sample << " intact";
}

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

// Opening and reading share one try block, because the damage may be met at either point. Only
// lf::Error is caught; another exception type escapes and gtest fails the test.
TEST_P(DamageTest, EndsInEngineError) {
  const DamageCase& c = GetParam();
  ExpectIntactReads(c.sample);
  JetImage image = LoadSample(c.sample);
  // Stops the test here, since going on with an undamaged image would give a misleading "read
  // without an error".
  ASSERT_NO_THROW(c.damage(image)) << "the sample lacks the structure to damage";
  // Differs from the sample's file name, so finding it in the message shows that the engine
  // reports the name it was opened with.
  const std::string name = "damaged-" + c.name + ".mdb";
  try {
    ReadAll(*OpenImage(image, name));
    ADD_FAILURE() << "read without an error";
  } catch (const lf::Error& e) {
    EXPECT_TRUE(c.expected.count(e.code())) << "error " << e.number() << ": " << e.text();
    EXPECT_THAT(e.text(), HasSubstr(name));
  }
}

// The case name as suffix lets one case be run alone, for example with the filter
// Samples/DamageTest.EndsInEngineError/ZeroBytes.
INSTANTIATE_TEST_SUITE_P(Samples, DamageTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace damage
