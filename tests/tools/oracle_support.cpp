/*
 * Runs the outside readers as shell commands and turns both their output and the described tables
 * into the same text form, so that tests can compare plain strings. A described value goes through
 * Canonical, a value read back through CanonicalFromReader; the two must yield the same JSON type
 * for a column, since each row is compared as dumped text and 3 and 3.0 dump differently. A reader
 * that exits with an error or prints a malformed row is recorded as a test failure, and the
 * functions still return what they could parse.
 */
#include "oracle_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace mklayout::testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Kind = layoutfile::Value::Kind;

namespace {

// Single quotes keep the shell from interpreting anything inside. A quote in the text closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path OracleScript() { return fs::path(KPX_SOURCE_DIR) / "tests/oracle/mdb-reader-dump.mjs"; }

// Days since 1899-12-30 as "YYYY-MM-DDTHH:MM:SS", rounded to the second.
// Negative days keep their time of day as a positive fraction.
std::string FormatDays(double days) {
  // Truncation goes toward zero, so -1.25 splits into day -1 and 0.25 of a day, which prints as
  // 1899-12-29T06:00:00.
  double whole = std::trunc(days);
  double seconds_of_day = std::round(std::fabs(days - whole) * 86400.0);
  long long day = static_cast<long long>(whole);
  if (seconds_of_day >= 86400) {
    seconds_of_day -= 86400;
    day += days < 0 ? -1 : 1;
  }
  // Counting from 1 March puts the leap day at the end of the year. Day 25569 gives z 719468, era
  // 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
  long long z = day - 25569 + 719468;  // days since 0000-03-01
  // Division truncates toward zero; the shift by 146096 makes it round down for days before the
  // epoch.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  y += m <= 2;
  int s = static_cast<int>(seconds_of_day);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02d:%02d:%02d", y, m, d, s / 3600,
                s / 60 % 60, s % 60);
  return buf;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The stream is a temporary, so the file is written and closed before the path is returned. The
// caller removes it.
fs::path PasswordFile(const std::string& password) {
  fs::path p = fs::temp_directory_path() / ("mklayout-pw-" + std::to_string(::getpid()));
  std::ofstream(p) << password << "\n";
  return p;
}

// One oracle value (already parsed JSON) in canonical form.
Json CanonicalFromReader(const ColumnSpec& c, const Json& v) {
  if (v.is_null()) return nullptr;
  switch (c.type) {
    case ColumnType::kBoolean:
      return v.is_boolean() ? v.get<bool>() : v.get<int64_t>() != 0;
    case ColumnType::kCurrency: {
      // Accepts the amount as text or number and scales it to ten-thousandths: "12.3456" becomes
      // 123456. Rounding absorbs the error of the binary fraction.
      double d = v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
      return std::llround(d * 10000.0);
    }
    case ColumnType::kSingle:
      // Passing through float drops digits that single precision cannot hold, as Canonical does,
      // so both sides end on the same double.
      return static_cast<double>(static_cast<float>(v.get<double>()));
    case ColumnType::kDouble:
      return v.get<double>();
    case ColumnType::kDateTime:
      return v.get<std::string>();
    default:
      return v;
  }
}

// Builds each row in the order of the table's columns, whatever the key order in the line. A
// missing key becomes null, and is a failure too unless absent_is_null is set.
std::vector<std::string> ParseRows(const TableSpec& table, const std::string& out,
                                   bool absent_is_null) {
  std::vector<std::string> rows;
  for (const std::string& line : Lines(out)) {
    // With exceptions turned off, a line that does not parse yields a discarded value, which fails
    // the object test below and is skipped.
    Json obj = Json::parse(line, nullptr, false);
    EXPECT_TRUE(obj.is_object()) << "not a JSON object: " << line;
    if (!obj.is_object()) continue;
    Json row = Json::array();
    for (const ColumnSpec& c : table.columns) {
      if (!obj.contains(c.name)) {
        EXPECT_TRUE(absent_is_null) << "column " << c.name << " missing in " << line;
        row.push_back(nullptr);
      } else {
        row.push_back(CanonicalFromReader(c, obj[c.name]));
      }
    }
    // Every column was looked up above, so a differing size points to keys the description does
    // not have.
    if (!absent_is_null) {
      EXPECT_EQ(obj.size(), table.columns.size()) << "unexpected keys in " << line;
    }
    rows.push_back(row.dump());
  }
  return rows;
}

}  // namespace

fs::path MakeTempDir(const std::string& name) {
  fs::path dir =
      fs::temp_directory_path() /
      ("mklayout-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  fs::create_directories(dir);
  return dir;
}

// The command text goes to the shell as it is, so callers quote their arguments. popen hands back
// only standard output; standard error takes a detour through a file. That file is named by
// process id alone, so calls within a process must run one after another.
CommandResult RunCommand(const std::string& command, const fs::path& stdin_file) {
  fs::path err = fs::temp_directory_path() / ("mklayout-err-" + std::to_string(::getpid()));
  // Table names such as "Umsätze" reach the tools as UTF-8 whatever the caller's locale.
  std::string full = "LC_ALL=C.UTF-8 " + command + " 2>" + Quote(err.string());
  if (!stdin_file.empty()) full += " <" + Quote(stdin_file.string());
  CommandResult r;
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  // A command ended by a signal has no exit code and reports -1, as does one that popen could not
  // start.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadAll(err);
  fs::remove(err);
  return r;
}

Json Canonical(const ColumnSpec& c, const layoutfile::Value& v) {
  if (v.IsNull()) return nullptr;
  switch (c.type) {
    case ColumnType::kBoolean:
      return v.i != 0;
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
      return v.i;
    case ColumnType::kSingle:
      return static_cast<double>(static_cast<float>(v.kind == Kind::kInt ? v.i : v.d));
    case ColumnType::kDouble:
      return v.kind == Kind::kInt ? static_cast<double>(v.i) : v.d;
    case ColumnType::kCurrency:
      // A currency value already counts ten-thousandths and passes unchanged; the whole number 12
      // becomes 120000.
      if (v.kind == Kind::kCurrency) return v.i;
      if (v.kind == Kind::kInt) return v.i * 10000;
      return std::llround(v.d * 10000.0);
    case ColumnType::kDateTime:
      return FormatDays(v.d);
    case ColumnType::kText:
    case ColumnType::kMemo:
      return v.s;
    case ColumnType::kOle:
      return v.s;
  }
  return nullptr;
}

std::vector<std::string> CanonicalRows(const TableSpec& table, bool empty_text_is_null) {
  std::vector<std::string> rows;
  for (const Row& r : table.rows) {
    Json row = Json::array();
    for (size_t c = 0; c < table.columns.size(); ++c) {
      Json v = Canonical(table.columns[c], r[c]);
      // Applied after conversion, so that described empty text matches the null ParseRows puts in
      // for a key left out.
      if (empty_text_is_null && v.is_string() && v.get<std::string>().empty()) v = nullptr;
      row.push_back(v);
    }
    rows.push_back(row.dump());
  }
  return rows;
}

std::vector<std::string> MdbToolsTables(const fs::path& file) {
  CommandResult r = RunCommand("mdb-tables -1 " + Quote(file.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return Lines(r.out);
}

std::vector<std::string> MdbToolsRows(const fs::path& file, const TableSpec& table) {
  // The date format matches what FormatDays prints, so dates compare as text.
  CommandResult r = RunCommand("mdb-json -T '%Y-%m-%dT%H:%M:%S' " + Quote(file.string()) + " " +
                               Quote(table.name));
  EXPECT_EQ(r.status, 0) << r.err;
  return ParseRows(table, r.out, /*absent_is_null=*/true);
}

size_t MdbExportRowCount(const fs::path& file, const std::string& table) {
  CommandResult r = RunCommand("mdb-export " + Quote(file.string()) + " " + Quote(table));
  EXPECT_EQ(r.status, 0) << r.err;
  size_t lines = Lines(r.out).size();
  return lines == 0 ? 0 : lines - 1;  // the header line
}

// Looks for the script and the installed package only, not for node itself. Tests ask this first
// and leave out the comparison when it is false.
bool HaveMdbReader() {
  return fs::exists(OracleScript()) &&
         fs::exists(fs::path(KPX_SOURCE_DIR) / "tests/oracle/node_modules/mdb-reader");
}

std::vector<std::string> MdbReaderTables(const fs::path& file, const std::string& password) {
  fs::path pw = PasswordFile(password);
  CommandResult r = RunCommand(
      "node " + Quote(OracleScript().string()) + " --password-stdin " + Quote(file.string()), pw);
  fs::remove(pw);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const std::string& line : Lines(r.out)) {
    Json obj = Json::parse(line, nullptr, false);
    // Only objects whose single key is "table" name a table; other lines are passed over.
    if (obj.is_object() && obj.size() == 1 && obj.contains("table")) {
      names.push_back(obj["table"].get<std::string>());
    }
  }
  return names;
}

std::vector<std::string> MdbReaderRows(const fs::path& file, const TableSpec& table,
                                       const std::string& password) {
  fs::path pw = PasswordFile(password);
  CommandResult r = RunCommand("node " + Quote(OracleScript().string()) + " --password-stdin " +
                                   Quote(file.string()) + " " + Quote(table.name),
                               pw);
  fs::remove(pw);
  EXPECT_EQ(r.status, 0) << r.err;
  // This reader must deliver each column, null ones included, so an absent key is a failure here.
  return ParseRows(table, r.out, /*absent_is_null=*/false);
}

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace mklayout::testing
