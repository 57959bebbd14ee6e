// Text index keys: the bytes the real engine stores for any text,
// entry by entry in the text indexes of its files, where a stored text key
// ends, and the refusal of everything else.
#include "layoutfile/index/text_key.h"

#include <gtest/gtest.h>

#include <set>
#include <span>

#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index/entry_key.h"
#include "layoutfile/index/index_page.h"
#include "layoutfile/index_check.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/table/table_def.h"
#include "samples.h"
#include "text_key_code_cases.h"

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

// One character of every kind in every stretch of 256 code points (Jet 4)
// and every code-page byte (Jet 3), ascending and descending; the end of
// each key is found when another column follows.
TEST(TextIndexKey, EveryKindOfCharacterInBothDirections) {
  const std::pair<JetVersion, std::span<const CodeCase>> tables[] = {
      {JetVersion::kJet3, kJet3CodeCases}, {JetVersion::kJet4, kJet4CodeCases}};
  for (const auto& [version, cases] : tables) {
    for (const CodeCase& c : cases) {
      SCOPED_TRACE((version == JetVersion::kJet3 ? "Jet 3 U+" : "Jet 4 U+") + Hex({
          static_cast<uint8_t>(c.cp >> 8), static_cast<uint8_t>(c.cp)}));
      const Bytes ascending = Key(version, c.utf8, true);
      EXPECT_EQ(Hex(ascending), c.key);
      Bytes descending = ascending;
      for (uint8_t& b : descending) b = static_cast<uint8_t>(~b);
      if (version == JetVersion::kJet4) descending.push_back(0x00);
      EXPECT_EQ(Key(version, c.utf8, false), descending);
      for (const bool asc : {true, false}) {
        Bytes entry{asc ? lf::index_entry::kAscending : lf::index_entry::kDescending};
        const Bytes& key = asc ? ascending : descending;
        entry.insert(entry.end(), key.begin(), key.end());
        const size_t end = entry.size();
        for (uint8_t b : FromHex("7F 80 00 00 07")) entry.push_back(b);
        EXPECT_EQ(lf::TextKeyEnd(version, entry, 0), end) << Hex(entry);
      }
    }
  }
}

TEST(TextIndexKey, IgnoresLetterCase) {
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    EXPECT_EQ(Key(v, "KP01Front^Desk1", true), Key(v, "kp01FRONT^desk1", true));
  }
}

TEST(TextIndexKey, RefusesCharactersWithoutSortCodes) {
  struct Case {
    JetVersion version;
    const char* text;
    const char* named;
  };
  const Case cases[] = {
      {JetVersion::kJet3, "KP01\xCE\xA9", "\"\xCE\xA9\""},          // not in code page 1252
      {JetVersion::kJet3, "KP01\xE2\x80\x8B", "\"\xE2\x80\x8B\""},  // nor a zero-width space
      {JetVersion::kJet4, "KP01\xF0\x9D\x84\x9E", "\"\xF0\x9D\x84\x9E\""},  // beyond the BMP
      {JetVersion::kJet4, "KP01\xC3", "not UTF-8"},                 // cut short
      {JetVersion::kJet3, "KP01\xFF" "A", "not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Key(c.version, c.text, true);
      ADD_FAILURE() << "not refused";
    } catch (const lf::Error& e) {
      EXPECT_EQ(e.code(), lf::ErrorCode::kIndexUnsupported);
      const std::string text = e.text();
      for (const char* part : {"'idx' of table 'T' in 'f.kpx'", "'pagename'", c.named}) {
        EXPECT_NE(text.find(part), std::string::npos) << text << " lacks " << part;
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
      {JetVersion::kJet4, "7F 4A 01 02 0E 00 7F", 6},           // accents
      {JetVersion::kJet4, "7F 4A 01 0E 02 00", std::nullopt},   // a placeholder cannot end them
      {JetVersion::kJet4, "7F 4A 01 01 01 A0 FF 02 80 FF 80 00 7F", 12},  // marks
      {JetVersion::kJet4, "7F 4A 01 01 01 A0 FF 02 80 00", std::nullopt},  // suffix cut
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
  const char* file;  // under the shared folder
  const char* password;
};

// Every real file whose text fields are in a General sort order the keys
// are known for.
const Sample kSamples[] = {
    {"jet-index-samples/testIndexCodesV1997.mdb", ""},
    {"jet-index-samples/compIndexTestV2000.mdb", ""},
    {"jet-samples/nwind.mdb", ""},
    {"jet-samples/nwind-pw.mdb", "Geheim97"},
    {"jet-samples/DateTestDatabase.mdb", ""},
    {"jet-samples/db-enc.mdb", ""},
    {"jet-samples/delTestV1997.mdb", ""},
    {"jet-samples/indexTestV1997.mdb", ""},
    {"jet-samples/overflowTestV1997.mdb", ""},
    {"jet-samples/overflowTestV2000.mdb", ""},
    {"jet-samples/password_data_V2003_with-password.mdb", "password"},
    {"jet-samples/testV1997.mdb", ""},
    {"jet4-index-samples/fixedTextTestV2000.mdb", ""},
    {"jet4-index-samples/indexTestV2000.mdb", ""},
    {"jet4-index-samples/testIndexPropertiesV2000.mdb", ""},
};

std::unique_ptr<lf::Database> OpenShared(const Sample& s) {
  lf::OpenOptions options;
  options.password = s.password;
  options.read_only = true;
  return lf::Database::Open(std::string(KPX_SAMPLES_DIR) + "/../" + s.file, options);
}

TEST(TextIndexKey, RealTextIndexesEntryByEntry) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    auto db = OpenShared(s);
    std::vector<std::string> tables = db->TableNames();
    tables.emplace_back(lf::catalog::kTable);
    size_t text_indexes = 0;
    for (const std::string& name : tables) {
      const lf::TableDef& t = db->Table(name);
      const std::vector<lf::IndexCheck> checks = lf::CheckIndexes(*db, t);
      for (size_t k = 0; k < t.real_indexes.size(); ++k) {
        const lf::RealIndex& ri = t.real_indexes[k];
        const lf::IndexCheck& check = checks[k];
        // Key columns: text, or whole numbers of a fixed width; else the
        // entries are compared by the check alone.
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
        if (!has_text) continue;
        ++text_indexes;
        const std::string where = t.name + " / " + check.index;
        SCOPED_TRACE(where);
        EXPECT_TRUE(check.healthy());
        // No text key is left out of the comparison.
        EXPECT_EQ(check.keys_unchecked.find("Text field"), std::string::npos)
            << check.keys_unchecked;
        if (std::count(widths.begin(), widths.end(), -1) > 0) continue;
        EXPECT_TRUE(check.keys_compared) << check.keys_unchecked;
        // Every row has exactly its entry.
        const std::vector<Bytes> leaves = LeafEntries(*db, ri);
        const std::set<Bytes> stored(leaves.begin(), leaves.end());
        size_t rows_matched = 0;
        db->Scan(t, [&](const lf::RowView& row) {
          std::vector<lf::Value> values;
          for (const lf::IndexColumn& ic : ri.columns) {
            for (const lf::Column& c : t.columns) {
              if (c.number != ic.column_number) continue;
              values.push_back(row.Get(c));
            }
          }
          // An index that ignores nulls has no entry for a row whose key is all null.
          if ((ri.flags & lf::index_flag::kIgnoreNulls) &&
              std::all_of(values.begin(), values.end(), [](const lf::Value& v) { return v.IsNull(); })) {
            return;
          }
          const lf::EntryBytes entry =
              lf::EncodeIndexEntry(t, ri, values, row.id().page, row.id().row, where);
          const Bytes e(entry.begin(), entry.end());
          EXPECT_TRUE(stored.count(e)) << "no entry " << Hex(e) << [&] {
            std::string same;  // the stored entry of the same row, to show the difference
            for (const Bytes& b : leaves) {
              if (std::equal(b.end() - 4, b.end(), e.end() - 4)) same = Hex(b);
            }
            return " (stored for that row: " + same + ")";
          }();
          ++rows_matched;
        });
        EXPECT_EQ(rows_matched, leaves.size());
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
          ASSERT_TRUE(at.has_value()) << Hex(entry);
          EXPECT_EQ(*at, key.size()) << Hex(entry);
        }
      }
    }
    EXPECT_GT(text_indexes, 0u);
  }
}

}  // namespace
