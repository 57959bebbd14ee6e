/*
 * Builds a whole Jet database in memory and writes it to disk. Build reserves the fixed pages,
 * writes the tables while noting the page of each definition, and only then the catalog, which
 * needs those page numbers, and the global map, which needs the final page count. The header
 * follows, and encoding comes last because it scrambles finished pages. The steps share one
 * PageFile, whose pages are joined at the end. ParseDate stands apart and turns date text into the
 * day count that a creation date is given in.
 */
#include "tools/mklayout/builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "layoutfile/pager/jet_format.h"
#include "layoutfile/util/rc4.h"
#include "tools/mklayout/header.h"
#include "tools/mklayout/table_writer.h"
#include "tools/mklayout/text_codec.h"
#include "tools/mklayout/writer_format.h"

namespace mklayout {

namespace lf = layoutfile;
using lf::Value;

namespace {

// Cells are matched to columns by position, so each row must follow the order of t.columns. The
// catalog also lists the tables container and itself, both with the system flag.
TableSpec CatalogTable(const std::vector<std::pair<std::string, uint32_t>>& tables,
                       double created) {
  namespace c = lf::catalog;
  namespace w = writer;
  TableSpec t;
  t.name = std::string(c::kTable);
  t.columns = {
      {std::string(c::kColId), ColumnType::kLong},
      {std::string(c::kColParentId), ColumnType::kLong},
      {std::string(c::kColName), ColumnType::kText, 255},
      {std::string(c::kColType), ColumnType::kInteger},
      {std::string(w::kColDateCreate), ColumnType::kDateTime},
      {std::string(w::kColDateUpdate), ColumnType::kDateTime},
      {std::string(c::kColFlags), ColumnType::kLong},
      {std::string(c::kColLvProp), ColumnType::kOle},
  };
  auto date = [&] { return Value{Value::Kind::kDateTime, 0, created, {}}; };
  // Goes through int32_t because a Long is signed: a flag of 0x80000000 would have to be stored as
  // -2147483648.
  const int64_t system = static_cast<int32_t>(w::kSystemObjectFlag);
  t.rows.push_back({Value::Int(c::kTablesContainerId), Value::Int(c::kRootContainerId),
                    Value::Text(std::string(w::kTablesContainerName)),
                    Value::Int(w::kTypeContainer), date(), date(), Value::Int(system),
                    Value::Null()});
  t.rows.push_back({Value::Int(c::kPage), Value::Int(c::kTablesContainerId),
                    Value::Text(std::string(c::kTable)), Value::Int(c::kTypeTable), date(), date(),
                    Value::Int(system), Value::Null()});
  // A table's ID is the page number of its definition, which is how a reader gets from the name to
  // the table.
  for (const auto& [name, page] : tables) {
    t.rows.push_back({Value::Int(page), Value::Int(c::kTablesContainerId), Value::Text(name),
                      Value::Int(c::kTypeTable), date(), date(), Value::Int(0), Value::Null()});
  }
  return t;
}

// Page 1: free pages (every page past the end) and an empty second map. A
// file longer than the map's range has it start at its end, as the engine
// leaves the map once it has grown the file past it.
void WriteGlobalMap(PageFile& file) {
  const auto& f = file.format();
  const uint32_t size = f.version == lf::JetVersion::kJet4 ? writer::kJet4InlineMapRowSize
                                                           : writer::kJet3InlineMapRowSize;
  DataPage page(file, lf::usage_map::kGlobalMapPage, lf::usage_map::kGlobalMapPage);
  Bytes free_pages(size, 0);
  const uint32_t bits = (size - lf::usage_map::kInlineHeader) * 8;
  // With a map of 1024 bits, a file of 40 pages gives start 0 and sets bits 40 to 1023; one of
  // 1500 pages gives start 1500 and sets all bits, for pages 1500 to 2523.
  const uint32_t start = file.count() > bits ? file.count() : 0;
  Put32(free_pages, 1, start);
  for (uint32_t p = std::max(start, file.count()); p < start + bits; ++p) {
    // Bits count from the lowest of each byte: page start + 10 is bit 2 of the second byte after
    // the row's header.
    const uint32_t bit = p - start;
    free_pages[lf::usage_map::kInlineHeader + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  }
  // Readers look for the free pages in row 0 of this page, so this row is added first.
  page.Add(free_pages);
  page.Add(Bytes(size, 0));
}

// Each page gets its own RC4 key, the database key XORed with the page number, low byte first: key
// 0x01020304 on page 1 gives 05 03 02 01. Page 0 is left out because a reader must find the key
// there. RC4 undoes itself when applied again, so no page may be passed twice.
void Encode(PageFile& file, uint32_t key) {
  for (uint32_t n = 1; n < file.count(); ++n) {
    uint32_t k = key ^ n;
    const uint8_t bytes[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                              static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
    lf::Rc4Apply(bytes, file.Page(n));
  }
}

}  // namespace

std::vector<uint8_t> Build(const DatabaseSpec& spec) {
  const lf::FormatConstants& f = spec.format == Format::kJet4 ? lf::kJet4 : lf::kJet3;
  // The header stores key 0 for a file that is not encoded, so 0 cannot serve as a real key.
  if (spec.encoded && spec.key == 0) throw Error("key: an encoded file needs a key other than 0");
  // Written as a negated range so that NaN is refused too. The last day accepted is 9999-12-31,
  // for which ParseDate gives 2958465.
  if (!(spec.created > 0 && spec.created < 2958466)) throw Error("created: date out of range");
  PageFile file(f);
  // Must come before any table's pages: the code below uses these page numbers as constants.
  for (int i = 0; i < 4; ++i) file.Allocate();  // header, global map, catalog TDEF and maps

  // Names are compared in lower case, and the catalog's own name is in the set from the start.
  std::set<std::string> names{Lower(std::string(lf::catalog::kTable))};
  std::vector<std::pair<std::string, uint32_t>> placed;
  for (const TableSpec& table : spec.tables) {
    if (table.name.empty() || table.name.size() > 64) {
      throw Error("a table needs a name of 1 to 64 characters");
    }
    if (!names.insert(Lower(table.name)).second) {
      throw Error("table \"" + table.name + "\" appears twice (or is a system name)");
    }
    // Elements in braces are evaluated left to right, so the two page numbers are drawn in a fixed
    // order.
    TablePages pages{file.Allocate(), file.Allocate()};
    WriteTable(file, table, pages, false, spec.codepage);
    placed.emplace_back(table.name, pages.tdef);
  }
  WriteTable(file, CatalogTable(placed, spec.created), {lf::catalog::kPage, 3}, true,
             spec.codepage);
  // Needs the final page count: a page allocated after this would still be marked free.
  WriteGlobalMap(file);
  WriteHeaderPage(file, spec);
  if (spec.encoded) Encode(file, spec.key);
  return file.Join();
}

void WriteFile(const DatabaseSpec& spec, const std::filesystem::path& path) {
  // Built before the file is opened, since opening truncates it: a wrong description leaves an
  // existing file untouched.
  std::vector<uint8_t> bytes = Build(spec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Error("cannot create " + path.string());
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw Error("cannot write " + path.string());
}

// Civil date to days since 1899-12-30 (proleptic Gregorian).
std::optional<double> ParseDate(const std::string& text) {
  int y, mo, d, hh = 0, mi = 0, ss = 0;
  char sep = 0;
  int n = 0;
  // %n stores how many characters were read and does not count as a match, hence 3 here and 4
  // below. Comparing it with the length refuses trailing text.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3) return std::nullopt;
  if (static_cast<size_t>(n) != text.size()) {
    int m = 0;
    if (std::sscanf(text.c_str() + n, "%c%2d:%2d:%2d%n", &sep, &hh, &mi, &ss, &m) != 4 ||
        (sep != 'T' && sep != ' ') || static_cast<size_t>(n + m) != text.size()) {
      return std::nullopt;
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || hh > 23 || mi > 59 || ss > 59) return std::nullopt;
  // Days from 1970-01-01 (H. Hinnant's algorithm).
  int yy = y - (mo <= 2);
  // Years start in March here, so that a leap day ends its year. 2000-01-01 has yy 1999, era 4,
  // yoe 399, doy 306 and doe 146037, which makes 10957 days since 1970 and 36526 since 1899-12-30.
  // The yy - 399 rounds eras down for negative years.
  int era = (yy >= 0 ? yy : yy - 399) / 400;
  int yoe = yy - era * 400;
  int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days1970 = static_cast<long>(era) * 146097 + doe - 719468;
  double days = static_cast<double>(days1970 + 25569);  // 1899-12-30 to 1970-01-01
  double frac = (hh * 3600 + mi * 60 + ss) / 86400.0;
  // Before day 0 the time still counts forward from midnight as a magnitude: 1899-12-29 06:00 is
  // -1.25, not -0.75.
  return days >= 0 ? days + frac : days - frac;
}

}  // namespace mklayout
