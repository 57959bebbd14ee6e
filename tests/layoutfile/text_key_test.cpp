// Text index keys: the bytes the real engine stores for page-name text,
// entry by entry in the text indexes of its files, where a stored text key
// ends, and the refusal of everything else.
#include "layoutfile/index/text_key.h"

#include <gtest/gtest.h>

#include <set>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/index_check.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/table_def.h"
#include "samples.h"

namespace lf = layoutfile;
using lf::JetVersion;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t x : b) {
    if (!out.empty()) out += ' ';
    out += digits[x >> 4];
    out += digits[x & 15];
  }
  return out;
}

lf::Column TextColumn(uint16_t sort_order = lf::header::kGeneralSortOrder) {
  lf::Column c;
  c.name = "pagename";
  c.type = lf::col_type::kText;
  c.sort_order = sort_order;
  return c;
}

Bytes Key(JetVersion v, const std::string& text, bool ascending) {
  Bytes out;
  lf::AppendTextKey(v, TextColumn(), text, ascending, "'idx' of table 'T' in 'f.kpx'", out);
  return out;
}

struct KeyCase {
  JetVersion version;
  const char* text;
  bool ascending;
  const char* bytes;  // after the flag byte
  const char* source;
};

// From entries of the real files unless marked otherwise.
const KeyCase kKeyCases[] = {
    {JetVersion::kJet3, "row0", true, "75 72 7B 56 00", "testIndexCodesV1997 Table1 PrimaryKey"},
    {JetVersion::kJet3, "row99", false, "8A 8D 84 A0 A0 FF", "testIndexCodesV1997 Table1_desc"},
    {JetVersion::kJet3, "still more rows", false,
     "89 88 95 92 92 EE 90 8D 8A 99 EE 8A 8D 84 89 FF", "testIndexCodesV1997 Table12_desc_asc"},
    {JetVersion::kJet3, "Product Sales for 1995", true,
     "73 75 72 64 78 62 77 11 76 60 6D 66 76 11 67 72 75 11 57 5F 5F 5B 00", "nwind MSysObjects"},
    {JetVersion::kJet3, "AA^AA", true, "60 60 2B 60 60 00", "testIndexCodesV1997 Table1 DataIndex"},
    {JetVersion::kJet3, "aa-'aa", true, "60 60 1E 18 60 60 00", "testIndexCodesV1997 Table1"},
    {JetVersion::kJet3, "AA_AA.", true, "60 60 2C 60 60 1F 00", "testIndexCodesV1997 Table1"},
    {JetVersion::kJet3, "Frankfurt a.M. ", true, "67 75 60 70 6C 67 78 75 77 11 60 1F 6F 1F 00",
     "nwind Customers City: no trailing blank"},
    {JetVersion::kJet3, "", true, "00", "the terminator alone"},
    {JetVersion::kJet4, "MSysObjects", true, "60 6B 76 6B 64 4C 5B 51 4D 6D 6B 01 00",
     "DateTestDatabase MSysObjects"},
    {JetVersion::kJet4, "f_75A72A8786B149369D90EB962DAB8A2C_Data", true,
     "53 2B 03 44 40 4A 44 3A 4A 46 44 46 42 4C 38 3E 48 3C 42 48 4F 48 36 51 4C 48 42 3A 4F 4A "
     "4C 46 4A 3A 4D 2B 03 4F 4A 6D 4A 01 00",
     "DateTestDatabase MSysObjects"},
    // No Jet 4 sample holds blank, ^ . ' - or K W X Z: their codes come from
    // the published code tables; apostrophe and hyphen are listed after the
    // text with their positions (2 and 3 inline characters before them).
    {JetVersion::kJet4, "Kw X^z.", true, "5C 73 07 75 2B 02 78 1C 01 00", "code tables"},
    {JetVersion::kJet4, "KP-'1", true, "5C 66 38 01 01 01 01 80 0F 06 82 80 0F 06 80 00",
     "code tables"},
    {JetVersion::kJet4, "Ab", false, "B5 B3 FE FF 00", "code tables"},
};

TEST(TextIndexKey, EncodesAsTheEngine) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(std::string(c.text) + " (" + c.source + ")");
    const Bytes key = Key(c.version, c.text, c.ascending);
    EXPECT_EQ(Hex(key), c.bytes);
    // Its end is found when another column follows.
    Bytes entry{c.ascending ? lf::index_entry::kAscending : lf::index_entry::kDescending};
    entry.insert(entry.end(), key.begin(), key.end());
    const size_t end = entry.size();
    for (uint8_t b : FromHex("7F 80 00 00 07")) entry.push_back(b);
    EXPECT_EQ(lf::TextKeyEnd(c.version, entry, 0), end);
  }
}

TEST(TextIndexKey, IgnoresLetterCase) {
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    EXPECT_EQ(Key(v, "KP01Front^Desk1", true), Key(v, "kp01FRONT^desk1", true));
  }
}

TEST(TextIndexKey, RefusesCharactersWhoseKeysAreNotKnown) {
  struct Case {
    const char* text;
    const char* named;
  };
  const Case cases[] = {
      {"KP01B\xC3\xA4" "ck1", "\"\xC3\xA4\""},  // a letter with an accent
      {"KP01Front/Desk1", "\"/\""},
      {"KP01,1", "\",\""},
      {"KP01\tX", "U+0009"},
      {"KP01\xC2\x81X", "U+0081"},
      {"KP01\xE2\x82\xAC", "\"\xE2\x82\xAC\""},  // the euro sign
  };
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      try {
        Key(v, c.text, true);
        ADD_FAILURE() << "not refused";
      } catch (const lf::Error& e) {
        EXPECT_EQ(e.code(), lf::ErrorCode::kIndexUnsupported);
        const std::string text = e.text();
        for (const char* part : {"'idx' of table 'T' in 'f.kpx'", "'pagename'", c.named,
                                 "The file was not changed."}) {
          EXPECT_NE(text.find(part), std::string::npos) << text << " lacks " << part;
        }
      }
    }
  }
}

TEST(TextIndexKey, RefusesOtherSortOrdersAndOverlongText) {
  struct Case {
    JetVersion version;
    lf::Column column;
    std::string text;
    const char* named;
  };
  const Case cases[] = {
      {JetVersion::kJet4, TextColumn(1031), "ABC", "order 1031"},
      {JetVersion::kJet4, TextColumn(), std::string(128, 'A'), "128 characters"},
      {JetVersion::kJet3, TextColumn(), std::string(256, 'A'), "256 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Bytes out;
    try {
      lf::AppendTextKey(c.version, c.column, c.text, true, "'idx'", out);
      ADD_FAILURE() << "not refused";
    } catch (const lf::Error& e) {
      EXPECT_EQ(e.code(), lf::ErrorCode::kIndexUnsupported);
      EXPECT_NE(e.text().find(c.named), std::string::npos) << e.text();
    }
    EXPECT_TRUE(out.empty());
  }
  // Trailing blanks do not count.
  EXPECT_EQ(Key(JetVersion::kJet4, std::string(127, 'A') + "  ", true).size(), 129u);
}

TEST(TextIndexKey, EndIsGivenOnlyWhenCertain) {
  struct Case {
    JetVersion version;
    const char* key;
    std::optional<size_t> end;
  };
  const Case cases[] = {
      {JetVersion::kJet3, "00 7F 80 00 00 01", 1},        // null
      {JetVersion::kJet4, "FF 7F 80 00 00 01", 1},        // descending null
      {JetVersion::kJet3, "7F 60 60 02 23 00 7F", 6},     // accent nibbles close in a high nibble
      {JetVersion::kJet3, "7F 60 60 02 22 40 7F", 6},     // ... in a low nibble
      {JetVersion::kJet3, "7F 60 60 60", std::nullopt},   // no terminator
      {JetVersion::kJet3, "7F 60 02 22", std::nullopt},   // nibbles not closed
      {JetVersion::kJet4, "7F 4A 4C 01", std::nullopt},   // no end byte
      {JetVersion::kJet4, "7F 4A 01 02 0E 00", std::nullopt},  // accents: not known here
      {JetVersion::kJet4, "7F 4A 01 01 01 01 80 0F 05 82 00", std::nullopt},  // bad mark
      {JetVersion::kJet4, "7F 4A 01 01 01 01 80 0F 06", std::nullopt},        // cut short
      {JetVersion::kJet4, "80 B5 FE FF", std::nullopt},   // descending without its last 00
      {JetVersion::kJet4, "42 4A 01 00", std::nullopt},   // not a flag byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(lf::TextKeyEnd(c.version, FromHex(c.key), 0), c.end);
  }
  const Bytes two = FromHex("7F 75 72 7B 56 00 80 8A 8D 84 A0 A0 FF 7F 80 00 00 01");
  EXPECT_EQ(lf::TextKeysEnd(JetVersion::kJet3, two, 2), 13u);
}

// The leaf entries of a real index, whole, walking from the leftmost leaf
// along the next-page chain.
std::vector<Bytes> LeafEntries(const lf::Database& db, const lf::RealIndex& index) {
  const lf::FormatConstants& f = db.format();
  const lf::Pager& pager = db.pager();
  auto entries_of = [&](const lf::Page& page) {
    std::vector<Bytes> out;
    const uint32_t prefix = lf::IndexPrefixLength(page.view(), f);
    uint32_t start = f.idx_entries_start;
    for (uint32_t b = 0; f.idx_bitmap + b / 8 < f.idx_entries_start; ++b) {
      if (!((page.bytes[f.idx_bitmap + b / 8] >> (b % 8)) & 1)) continue;
      const uint32_t end = f.idx_entries_start + b;
      Bytes e;
      if (!out.empty()) e.assign(out[0].begin(), out[0].begin() + prefix);
      e.insert(e.end(), page.bytes.begin() + start, page.bytes.begin() + end);
      out.push_back(std::move(e));
      start = end;
    }
    return out;
  };
  uint32_t number = index.root_page;
  for (auto page = pager.Read(number); page->bytes[0] == lf::page_type::kIndexNode;
       page = pager.Read(number)) {
    const Bytes first = entries_of(*page).front();
    number = static_cast<uint32_t>(first[first.size() - 4]) << 24 | first[first.size() - 3] << 16 |
             first[first.size() - 2] << 8 | first[first.size() - 1];
  }
  std::vector<Bytes> out;
  for (std::set<uint32_t> seen; number != 0 && seen.insert(number).second;) {
    auto page = pager.Read(number);
    for (Bytes& e : entries_of(*page)) out.push_back(std::move(e));
    number = page->view().U32(f.idx_next_page);
  }
  return out;
}

struct Sample {
  const char* file;
  const char* password;
  // The text indexes ("table / index") whose keys are all page-name text and
  // so are compared with the rows, entry by entry.
  std::set<std::string> compared;
};

const Sample kSamples[] = {
    {"testIndexCodesV1997.mdb", "",
     {"MSysObjects / ParentIdName", "Table1 / PrimaryKey", "Table1_desc / PrimaryKey",
      "Table10 / PrimaryKey", "Table10_desc / PrimaryKey", "Table12 / PrimaryKey",
      "Table12 / DataIndex", "Table12_asc_desc / PrimaryKey", "Table12_asc_desc / DataIndex",
      "Table12_desc_asc / PrimaryKey", "Table12_desc_asc / DataIndex",
      "Table12_desc_desc / PrimaryKey", "Table12_desc_desc / DataIndex", "Table13 / PrimaryKey",
      "Table13_desc / PrimaryKey", "Table14 / PrimaryKey", "Table14_desc / PrimaryKey",
      "Table15 / PrimaryKey", "Table15_desc / PrimaryKey", "Table2 / PrimaryKey",
      "Table2_desc / PrimaryKey", "Table3 / PrimaryKey", "Table3_desc / PrimaryKey",
      "Table4 / PrimaryKey", "Table4_desc / PrimaryKey", "Table5 / PrimaryKey",
      "Table5_desc / PrimaryKey", "Table6 / PrimaryKey", "Table6_desc / PrimaryKey",
      "Table8 / PrimaryKey", "Table8_desc / PrimaryKey", "Table9 / PrimaryKey",
      "Table9_desc / PrimaryKey"}},
    {"nwind.mdb", "",
     {"Customers / .rF, PrimaryKey", "Customers / PostalCode", "Employees / LastName",
      "Employees / PostalCode", "Orders / CustomerID, CustomersOrders", "Orders / ShipPostalCode",
      "Suppliers / PostalCode", "Ums\xC3\xA4tze / CustomerID", "Ums\xC3\xA4tze / ShipPostalCode"}},
    {"DateTestDatabase.mdb", "", {"MSysObjects / ParentIdName"}},
    {"compIndexTestV2000.mdb", "", {"MSysObjects / ParentIdName"}},
    {"overflowTestV2000.mdb", "", {"MSysObjects / ParentIdName"}},
    {"db-enc.mdb", "", {"MSysObjects / ParentIdName"}},
    {"password_data_V2003_with-password.mdb", "password", {"MSysObjects / ParentIdName"}},
    {"testV1997.mdb", "",
     {"MSysObjects / ParentIdName", "Table1 / B", "Table1 / PrimaryKey", "Table2 / PrimaryKey",
      "Table2 / column10", "Table2 / column14", "Table2 / column75", "Table2 / id"}},
};

TEST(TextIndexKey, RealTextIndexesEntryByEntry) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    auto db = lftest::OpenSample(s.file, s.password);
    std::vector<std::string> tables = db->TableNames();
    tables.emplace_back(lf::catalog::kTable);
    std::set<std::string> compared;
    for (const std::string& name : tables) {
      const lf::TableDef& t = db->Table(name);
      const std::vector<lf::IndexCheck> checks = lf::CheckIndexes(*db, t);
      for (size_t k = 0; k < t.real_indexes.size(); ++k) {
        const lf::RealIndex& ri = t.real_indexes[k];
        const lf::IndexCheck& check = checks[k];
        // Key columns: text, or whole numbers of a fixed width; else skipped.
        std::vector<int> widths;  // 0: text
        bool has_text = false;
        for (const lf::IndexColumn& ic : ri.columns) {
          const lf::Column* col = nullptr;
          for (const lf::Column& c : t.columns) {
            if (c.number == ic.column_number) col = &c;
          }
          ASSERT_NE(col, nullptr);
          switch (col->type) {
            case lf::col_type::kText: widths.push_back(0); has_text = true; break;
            case lf::col_type::kByte: widths.push_back(1); break;
            case lf::col_type::kInteger: widths.push_back(2); break;
            case lf::col_type::kLong: widths.push_back(4); break;
            default: widths.push_back(-1);
          }
        }
        if (!has_text || std::count(widths.begin(), widths.end(), -1) > 0) continue;
        const std::string where = t.name + " / " + check.index;
        SCOPED_TRACE(where);
        EXPECT_TRUE(check.healthy());
        if (check.keys_compared) {
          compared.insert(where);
        } else {
          EXPECT_NE(check.keys_unchecked.find("whose index key is not known"), std::string::npos)
              << check.keys_unchecked;
        }
        // Rows whose key text is all page-name text have exactly their
        // entry, even in an index that also holds other text.
        const std::vector<Bytes> leaves = LeafEntries(*db, ri);
        const std::set<Bytes> stored(leaves.begin(), leaves.end());
        size_t rows_matched = 0;
        db->Scan(t, [&](const lf::RowView& row) {
          std::vector<lf::Value> values;
          for (const lf::IndexColumn& ic : ri.columns) {
            for (const lf::Column& c : t.columns) {
              if (c.number != ic.column_number) continue;
              values.push_back(row.Get(c));
              if (values.back().kind == lf::Value::Kind::kText &&
                  lf::FirstUnkeyedChar(values.back().s)) {
                return;
              }
            }
          }
          const lf::EntryBytes entry =
              lf::EncodeIndexEntry(t, ri, values, row.id().page, row.id().row, where);
          const Bytes e(entry.begin(), entry.end());
          EXPECT_TRUE(stored.count(e)) << "no entry " << Hex(e);
          ++rows_matched;
        });
        if (check.keys_compared) {
          EXPECT_EQ(rows_matched, leaves.size());
        }
        // Every stored key splits into its columns where the bytes say so.
        for (const Bytes& entry : leaves) {
          const std::span<const uint8_t> key(entry.data(), entry.size() - 4);
          std::optional<size_t> at = 0;
          for (int w : widths) {
            if (!at) break;
            if (w == 0) {
              at = lf::TextKeyEnd(db->version(), key, *at);
            } else {
              const uint8_t flag = key[*at];
              at = *at + 1 + (flag == lf::index_entry::kAscendingNull ||
                                      flag == lf::index_entry::kDescendingNull
                                  ? 0
                                  : w);
            }
          }
          // Jet 3 keys always show their end; Jet 4 keys at least for the
          // text of page names.
          if (db->version() == JetVersion::kJet3 || check.keys_compared) {
            ASSERT_TRUE(at.has_value()) << Hex(entry);
          }
          if (at) {
            EXPECT_EQ(*at, key.size()) << Hex(entry);
          }
        }
      }
    }
    EXPECT_EQ(compared, s.compared);
  }
}

}  // namespace
