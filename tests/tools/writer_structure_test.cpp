// The bytes the writer lays down: header fields, page encoding, and that
// each case really contains the structures it claims to exercise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "cases.h"
#include "layoutfile/util/rc4.h"
#include "page_reader.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"

namespace mklayout::testing {
namespace {

namespace lf = layoutfile;

const lf::FormatConstants& FormatOf(const DatabaseSpec& spec) {
  return spec.format == Format::kJet4 ? lf::kJet4 : lf::kJet3;
}

// Copies page 0 and lifts the header mask from the copy. RC4 XORs a keystream onto the data, so
// the call that masks also unmasks. The masked length differs by format, so `f` must be the format
// the file was built in, and the file must hold at least one whole page.
std::vector<uint8_t> DecodedHeader(const std::vector<uint8_t>& file, const lf::FormatConstants& f) {
  std::vector<uint8_t> page(file.begin(), file.begin() + f.page_size);
  lf::Rc4Apply(lf::header::kMaskKey,
               std::span<uint8_t>(page).subspan(lf::header::kMaskStart, f.header_mask_len));
  return page;
}

// The keystream of the header mask, as the builder writes it.
TEST(Rc4Test, HeaderKeystreamMatchesKnownBytes) {
  // XOR with zero changes nothing, so encrypting zeros leaves the bare keystream in the buffer.
  std::vector<uint8_t> zeros(128, 0);
  lf::Rc4Apply(lf::header::kMaskKey, zeros);
  EXPECT_EQ(std::vector<uint8_t>(zeros.begin(), zeros.begin() + 8),
            (std::vector<uint8_t>{0xb5, 0x6f, 0x03, 0x62, 0x61, 0x08, 0xc2, 0x55}));
  // The last four of the 128 bytes pin the far end of the keystream, which depends on every cipher
  // step before it.
  EXPECT_EQ(std::vector<uint8_t>(zeros.begin() + 124, zeros.end()),
            (std::vector<uint8_t>{0xe9, 0x2d, 0x62, 0xd4}));
}

// The stored password, as the readers recover it. Compared with
// EXPECT_TRUE so that a mismatch never prints it.
TEST(HeaderTest, PasswordIsStoredPerFormat) {
  for (Format format : {Format::kJet3, Format::kJet4}) {
    for (std::string password : {"", "2913", "Geheim!97"}) {
      DatabaseSpec spec = LayoutSpec({}, {}, format);
      spec.password = password;
      spec.created = 44568.677;
      const lf::FormatConstants& f = FormatOf(spec);
      std::vector<uint8_t> page = DecodedHeader(Build(spec), f);
      SCOPED_TRACE(std::string(format == Format::kJet3 ? "Jet3" : "Jet4") + ", password length " +
                   std::to_string(password.size()));
      EXPECT_EQ(page[lf::header::kVersion],
                format == Format::kJet3 ? lf::header::kVersionJet3 : lf::header::kVersionJet4);
      // The magic bytes sit at the very start of the masked range, so they match only when key and
      // offset are both right.
      EXPECT_TRUE(std::equal(lf::header::kMagic.begin(), lf::header::kMagic.end(),
                             page.begin() + lf::header::kMaskStart));
      // The whole fixed-width field is compared, so the padding after a short password is checked
      // as well.
      std::vector<uint8_t> field(page.begin() + lf::header::kPassword,
                                 page.begin() + lf::header::kPassword + f.password_len);
      std::vector<uint8_t> want(f.password_len, 0);
      if (format == Format::kJet3) {
        std::copy(password.begin(), password.end(), want.begin());
      } else {
        // Jet 4 keeps two bytes per character, low byte first: '2' becomes 32 00. Copying single
        // bytes like this holds for ASCII passwords only.
        for (size_t i = 0; i < password.size(); ++i) want[2 * i] = password[i];
        double created;
        std::memcpy(&created, &page[lf::header::kCreationDate], 8);
        EXPECT_EQ(created, 44568.677);
        // 44568 is 0xae18, stored low byte first; the fraction .677 plays no part. Changing
        // `created` above means working this mask out again.
        const uint8_t mask[4] = {0x18, 0xae, 0x00, 0x00};  // whole days 44568
        // The mask repeats every four bytes across the whole field, padding included, so an empty
        // password is stored as 18 ae 00 00 over and over, not as zeros.
        for (size_t i = 0; i < want.size(); ++i) want[i] ^= mask[i % 4];
      }
      EXPECT_TRUE(field == want) << "stored password field differs";
    }
  }
}

TEST(HeaderTest, EncodedFilesEncodeEveryPageButTheFirst) {
  for (Format format : {Format::kJet3, Format::kJet4}) {
    DatabaseSpec spec = LayoutSpec({{"P1", "A", 7, 0, 0, 1, 1}}, {}, format);
    spec.encoded = true;
    spec.key = 0x12345678;
    std::vector<uint8_t> raw = Build(spec);
    const lf::FormatConstants& f = FormatOf(spec);
    PageReader decoded(raw, f);
    // The reader is given only the raw bytes and the format, so it has to recover the key from the
    // file itself.
    EXPECT_EQ(decoded.database_key(), 0x12345678u);
    EXPECT_EQ(raw[0], lf::page_type::kDatabase);
    EXPECT_EQ(decoded.Type(lf::catalog::kPage), lf::page_type::kTableDef);
    // The same byte is read raw here and decoded one line above. Only the pair shows that the page
    // was encoded on disk and that the reader undid it.
    EXPECT_NE(raw[size_t{lf::catalog::kPage} * f.page_size], lf::page_type::kTableDef);
    // A wrongly decoded page would most likely show a type byte outside this range. Page 0 is left
    // out because it has its own type.
    for (uint32_t n = 1; n < decoded.page_count(); ++n) {
      EXPECT_GE(decoded.Type(n), lf::page_type::kData) << "page " << n;
      EXPECT_LE(decoded.Type(n), lf::page_type::kUsageBitmap) << "page " << n;
    }
  }
}

TEST(BuildTest, OutputIsDeterministic) {
  for (const NamedCase& c : WriterCases()) {
    if (c.name.find("ManyPages") != std::string::npos) continue;
    EXPECT_TRUE(Build(c.spec) == Build(c.spec)) << c.name;
  }
  DatabaseSpec a = LayoutSpec({}, {}, Format::kJet4);
  DatabaseSpec b = a;
  // One day later must change the image, which shows that the creation date reaches the file and
  // that equal output is not a matter of ignoring it.
  b.created += 1;
  EXPECT_FALSE(Build(a) == Build(b));
}

// What Count finds in one built file. Page 0 is not counted, and the row and slot figures leave
// out LVAL pages.
struct Census {
  std::map<uint8_t, int> pages;  // by type
  int lval_pages = 0;
  int tdef_continuations = 0;
  size_t longest_row = 0;
  std::set<size_t> row_lengths;
  int overflow_slots = 0;
  int relocated_slots = 0;
  int deleted_slots = 0;
  bool compressed_hello = false;  // "Hello" stored as ff fe 48 65 6c 6c 6f
};

Census Count(const DatabaseSpec& spec) {
  PageReader r(Build(spec), FormatOf(spec));
  Census c;
  for (uint32_t n = 1; n < r.page_count(); ++n) {
    uint8_t type = r.Type(n);
    ++c.pages[type];
    // A nonzero link means that the definition goes on in another page, so a definition spread
    // over three pages counts as two continuations.
    if (type == lf::page_type::kTableDef && r.U32(n, lf::tdef::kNextPage) != 0) {
      ++c.tdef_continuations;
    }
    if (type != lf::page_type::kData) continue;
    auto p = r.Page(n);
    // LVAL pages carry the same type byte as ordinary data pages and differ by the owner mark at
    // byte 4. They must be skipped before the steps below, or pieces of long memos would count as
    // rows and distort the lengths.
    if (std::equal(lf::long_value::kPageOwner.begin(), lf::long_value::kPageOwner.end(),
                   p.begin() + 4)) {
      ++c.lval_pages;
      continue;
    }
    const uint8_t hello[] = {0xff, 0xfe, 'H', 'e', 'l', 'l', 'o'};
    c.compressed_hello = c.compressed_hello || std::search(p.begin(), p.end(), std::begin(hello),
                                                           std::end(hello)) != p.end();
    for (const auto& slot : r.Rows(n)) {
      c.longest_row = std::max(c.longest_row, slot.bytes.size());
      c.row_lengths.insert(slot.bytes.size());
      // Each comparison adds 0 or 1. It tests for equality, not for a single bit, so a slot with
      // several flags set at once matches none of the three.
      c.overflow_slots += slot.flags == lf::row_flag::kOverflow;
      c.relocated_slots += slot.flags == lf::row_flag::kRelocated;
      c.deleted_slots += slot.flags == lf::row_flag::kDeleted;
    }
  }
  return c;
}

// The cases are built once and kept until the program ends, so the returned reference stays valid.
// An unknown name throws, which fails the calling test.
const DatabaseSpec& CaseSpec(const std::string& name) {
  static const std::vector<NamedCase> cases = WriterCases();
  for (const NamedCase& c : cases) {
    if (c.name == name) return c.spec;
  }
  throw std::runtime_error("no case " + name);
}

TEST(CaseCoverageTest, CasesContainWhatTheyClaim) {
  for (std::string v : {"Jet3", "Jet4"}) {
    SCOPED_TRACE(v);
    Census types = Count(CaseSpec(v + "TypesLongRowsWideTdef"));
    EXPECT_GE(types.tdef_continuations, 1) << "the wide table needs a continued TDEF";
    EXPECT_GE(types.lval_pages, 1) << "long memos go to LVAL pages";
    EXPECT_EQ(types.compressed_hello, v == "Jet4") << "compressed Jet 4 text";
    if (v == "Jet3") {
      EXPECT_GT(types.longest_row, 512u) << "rows that need two jump entries";
      // 257 and 513 cannot occur: the byte that would make them adds a jump entry.
      for (size_t len : {255u, 256u, 258u, 511u, 512u, 514u}) {
        // A 256-byte row given one more byte of data also gains a one-byte jump entry and comes
        // out at 258; 512 goes to 514 in the same way. The list thus covers both sides of each
        // step.
        EXPECT_TRUE(types.row_lengths.count(len)) << "no row of " << len << " bytes";
      }
    }

    Census idx = Count(CaseSpec(v + "IndexesRelocatedDeleted"));
    // These three are exact counts, so adding or removing such rows in the case means changing the
    // numbers here.
    EXPECT_EQ(idx.overflow_slots, 4);
    EXPECT_EQ(idx.relocated_slots, 4);
    EXPECT_EQ(idx.deleted_slots, 2);
    // Indexing the map adds a missing type with count 0, so an absent page type fails the check
    // instead of throwing. This is also why the census cannot be const.
    EXPECT_GE(idx.pages[lf::page_type::kIndexLeaf], 4);
    EXPECT_GE(idx.pages[lf::page_type::kIndexNode], 1) << "1500 keys need more than one leaf";

    Census big = Count(CaseSpec(v + "ManyPages"));
    EXPECT_GE(big.pages[lf::page_type::kUsageBitmap], 1) << "type-1 usage map";
    EXPECT_GE(big.pages[lf::page_type::kIndexNode], 1);
  }
}

}  // namespace
}  // namespace mklayout::testing
