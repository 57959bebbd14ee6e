/*
 * Turns JSON text into a DatabaseSpec, checking shape and ranges on the way; a failed check throws
 * an Error that starts with the path of the offending key. ParseDescription reads the top-level
 * settings, then passes each table to ParseTable. There the columns come before the rows, because
 * a cell is parsed by its column's type, and the rows come before "relocated", whose indices are
 * checked against them. Each object goes through OnlyKeys before it is read, so a new key has to
 * be added to that list as well as to the reading code.
 */
#include "tools/mklayout/json_description.h"

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace mklayout {

namespace lf = layoutfile;
using Json = nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw Error(path + ": " + what);
}

// The object check here also covers the callers, which go on to look up members by name and would
// otherwise do so on an array or a number.
void OnlyKeys(const Json& obj, const std::string& path, const std::set<std::string>& allowed) {
  if (!obj.is_object()) Fail(path, "must be an object");
  for (const auto& [key, value] : obj.items()) {
    if (!allowed.count(key)) Fail(path.empty() ? key : path + "." + key, "unknown key");
  }
}

std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// The fallback applies only when the key is absent; an explicit JSON null counts as present and is
// refused. Callers that require a name pass "" and test for empty, which rejects a missing and a
// blank name alike.
std::string GetString(const Json& obj, const std::string& path, const std::string& key,
                      const std::string& fallback) {
  if (!obj.contains(key)) return fallback;
  if (!obj[key].is_string()) Fail(Join(path, key), "must be a string");
  return obj[key].get<std::string>();
}

bool GetBool(const Json& obj, const std::string& path, const std::string& key, bool fallback) {
  if (!obj.contains(key)) return fallback;
  if (!obj[key].is_boolean()) Fail(Join(path, key), "must be true or false");
  return obj[key].get<bool>();
}

// Both bounds are inclusive and apply to the described value, not to the fallback.
int64_t GetInt(const Json& obj, const std::string& path, const std::string& key, int64_t fallback,
               int64_t lo, int64_t hi) {
  if (!obj.contains(key)) return fallback;
  const Json& v = obj[key];
  if (!v.is_number_integer()) Fail(Join(path, key), "must be a whole number");
  // The parser stores non-negative integers as unsigned. One above the int64_t maximum turns
  // negative in the cast, so 18446744073709551615 becomes -1 and fails the range test, since the
  // callers here pass a lower bound of 0 or 1.
  int64_t n = v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
  if (n < lo || n > hi) {
    Fail(Join(path, key), "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  }
  return n;
}

// Names match exactly, including case. AutoNumber is listed in the message but not in the map,
// because ParseTable resolves it before calling here.
ColumnType ParseType(const std::string& name, const std::string& path) {
  static const std::map<std::string, ColumnType> kTypes = {
      {"Yes/No", ColumnType::kBoolean},    {"Byte", ColumnType::kByte},
      {"Integer", ColumnType::kInteger},   {"Long", ColumnType::kLong},
      {"Single", ColumnType::kSingle},     {"Double", ColumnType::kDouble},
      {"Currency", ColumnType::kCurrency}, {"Date/Time", ColumnType::kDateTime},
      {"Text", ColumnType::kText},         {"Memo", ColumnType::kMemo},
  };
  auto it = kTypes.find(name);
  if (it == kTypes.end()) {
    Fail(path, "unknown type \"" + name +
                   "\" (Yes/No, Byte, Integer, Long, AutoNumber, Single, Double, Currency, "
                   "Date/Time, Text, Memo)");
  }
  return it->second;
}

// Null is accepted before the type is looked at, so the column's nullable setting plays no part
// here.
lf::Value ParseCell(const Json& v, const ColumnSpec& column, const std::string& path) {
  using Kind = lf::Value::Kind;
  if (v.is_null()) return lf::Value::Null();
  // The declared return type only lets each case write "return want(...)"; Fail throws, so no
  // value ever comes back.
  auto want = [&](const char* what) -> lf::Value {
    Fail(path, "column \"" + column.name + "\" needs " + what);
  };
  switch (column.type) {
    case ColumnType::kBoolean:
      if (!v.is_boolean()) return want("true or false");
      return lf::Value::Bool(v.get<bool>());
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
      if (!v.is_number_integer()) return want("a whole number");
      return lf::Value::Int(v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>())
                                                   : v.get<int64_t>());
    // Single and Double share the kDouble kind, and whole numbers such as 3 are accepted too.
    case ColumnType::kSingle:
    case ColumnType::kDouble:
      if (!v.is_number()) return want("a number");
      return lf::Value{Kind::kDouble, 0, v.get<double>(), {}};
    case ColumnType::kCurrency:
      if (!v.is_number()) return want("a number");
      // Currency is held in ten-thousandths: 12 becomes 120000. Whole numbers stay in integer
      // arithmetic, which avoids the digits a double loses above 2^53.
      if (v.is_number_integer()) return lf::Value{Kind::kCurrency, v.get<int64_t>() * 10000, 0, {}};
      // 1.5 becomes 15000. Rounding instead of truncating keeps a product that lands just below a
      // whole number from losing one unit.
      return lf::Value{Kind::kCurrency, std::llround(v.get<double>() * 10000.0), 0, {}};
    case ColumnType::kDateTime:
      // A number is taken as the day count itself, unchanged; only strings go through ParseDate,
      // which yields the same unit.
      if (v.is_number()) return lf::Value{Kind::kDateTime, 0, v.get<double>(), {}};
      if (v.is_string()) {
        auto days = ParseDate(v.get<std::string>());
        if (!days) return want("a date like \"2024-05-01T12:30:00\"");
        return lf::Value{Kind::kDateTime, 0, *days, {}};
      }
      return want("a date");
    case ColumnType::kText:
    case ColumnType::kMemo:
      if (!v.is_string()) return want("a string");
      return lf::Value::Text(v.get<std::string>());
    // ParseType never yields this type, so the case only completes the switch; a non-null cell
    // would be refused below.
    case ColumnType::kOle:
      break;
  }
  return want("a value");
}

// Serves both "rows" and "deleted". Cells are matched to columns by position alone, so a row must
// give a value for each column, with null written out where there is none.
std::vector<Row> ParseRows(const Json& rows, const std::vector<ColumnSpec>& columns,
                           const std::string& path) {
  if (!rows.is_array()) Fail(path, "must be an array of rows");
  std::vector<Row> out;
  out.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string rp = path + "[" + std::to_string(r) + "]";
    if (!rows[r].is_array()) Fail(rp, "must be an array of values in column order");
    if (rows[r].size() != columns.size()) {
      Fail(rp, "has " + std::to_string(rows[r].size()) + " values for " +
                   std::to_string(columns.size()) + " columns");
    }
    Row row;
    for (size_t c = 0; c < columns.size(); ++c) {
      row.push_back(ParseCell(rows[r][c], columns[c], rp + "[" + std::to_string(c) + "]"));
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Column names are kept as written, without being looked up among the table's columns at this
// point.
IndexSpec ParseIndex(const Json& j, const std::string& path) {
  OnlyKeys(j, path, {"name", "columns", "ascending", "unique", "primary", "fill", "page_entries"});
  IndexSpec idx;
  idx.name = GetString(j, path, "name", "");
  if (idx.name.empty()) Fail(Join(path, "name"), "is required");
  if (!j.contains("columns") || !j["columns"].is_array() || j["columns"].empty()) {
    Fail(Join(path, "columns"), "must be a non-empty array of column names");
  }
  for (const Json& c : j["columns"]) {
    if (!c.is_string()) Fail(Join(path, "columns"), "must hold column names");
    idx.columns.push_back(c.get<std::string>());
  }
  // Needs idx.columns to be filled already, since its size sets how many directions are expected.
  // For two columns, false becomes {false, false}, [true, false] is taken as it is, and [true] is
  // refused.
  if (j.contains("ascending")) {
    const Json& a = j["ascending"];
    if (a.is_boolean()) {
      idx.ascending.assign(idx.columns.size(), a.get<bool>());
    } else if (a.is_array() && a.size() == idx.columns.size()) {
      for (const Json& b : a) {
        if (!b.is_boolean()) Fail(Join(path, "ascending"), "must hold true or false");
        idx.ascending.push_back(b.get<bool>());
      }
    } else {
      Fail(Join(path, "ascending"), "must be true, false or one of them per column");
    }
  }
  idx.unique = GetBool(j, path, "unique", false);
  idx.primary = GetBool(j, path, "primary", false);
  if (j.contains("fill")) {
    const Json& v = j["fill"];
    // Zero is excluded because it would leave no entry space usable on a page; exactly 1 is
    // allowed.
    if (!v.is_number() || !(v.get<double>() > 0 && v.get<double>() <= 1)) {
      Fail(Join(path, "fill"), "must be a number above 0 and at most 1");
    }
    idx.fill = v.get<double>();
  }
  idx.page_entries = static_cast<size_t>(GetInt(j, path, "page_entries", 0, 0, 100000));
  return idx;
}

TableSpec ParseTable(const Json& j, const std::string& path) {
  OnlyKeys(j, path, {"name", "comment", "columns", "rows", "indexes", "relocated", "deleted"});
  TableSpec t;
  t.name = GetString(j, path, "name", "");
  if (t.name.empty()) Fail(Join(path, "name"), "is required");
  // Read only to insist that a comment is a string; the text is dropped.
  GetString(j, path, "comment", "");
  if (!j.contains("columns") || !j["columns"].is_array()) {
    Fail(Join(path, "columns"), "must be an array of columns");
  }
  for (size_t c = 0; c < j["columns"].size(); ++c) {
    const Json& cj = j["columns"][c];
    std::string cp = path + ".columns[" + std::to_string(c) + "]";
    OnlyKeys(cj, cp, {"name", "type", "size", "nullable", "compressed"});
    // AutoNumber is not a type of its own but a Long column with a flag, so it is recognised
    // before ParseType could reject it. A missing type gives "" here and is reported below as
    // required, not as unknown.
    const bool autonumber = GetString(cj, cp, "type", "") == "AutoNumber";
    ColumnSpec col;
    col.name = GetString(cj, cp, "name", "");
    if (col.name.empty()) Fail(Join(cp, "name"), "is required");
    if (!cj.contains("type")) Fail(Join(cp, "type"), "is required");
    col.type = autonumber ? ColumnType::kLong
                          : ParseType(GetString(cj, cp, "type", ""), Join(cp, "type"));
    col.autonumber = autonumber;
    // Tested on the key's presence, because the next statement gives every column a size, 50 by
    // default, whatever its type.
    if (cj.contains("size") && col.type != ColumnType::kText) {
      Fail(Join(cp, "size"), "applies only to Text columns");
    }
    col.size = static_cast<int>(GetInt(cj, cp, "size", 50, 1, 255));
    col.nullable = GetBool(cj, cp, "nullable", true);
    col.compressed = GetBool(cj, cp, "compressed", false);
    t.columns.push_back(col);
  }
  if (j.contains("rows")) t.rows = ParseRows(j["rows"], t.columns, Join(path, "rows"));
  // Deleted rows must fit the same columns but are kept apart from t.rows, so they do not count
  // towards the indices that "relocated" may use.
  if (j.contains("deleted")) t.deleted = ParseRows(j["deleted"], t.columns, Join(path, "deleted"));
  if (j.contains("indexes")) {
    const Json& ij = j["indexes"];
    if (!ij.is_array()) Fail(Join(path, "indexes"), "must be an array");
    for (size_t i = 0; i < ij.size(); ++i) {
      t.indexes.push_back(ParseIndex(ij[i], path + ".indexes[" + std::to_string(i) + "]"));
    }
  }
  if (j.contains("relocated")) {
    const Json& rj = j["relocated"];
    if (!rj.is_array()) Fail(Join(path, "relocated"), "must be an array of row indices");
    for (const Json& r : rj) {
      // Requiring the unsigned kind rejects -1 and 1.0 before the comparison. With three rows the
      // valid indices are 0 to 2; with no rows, any index is refused.
      if (!r.is_number_unsigned() || r.get<uint64_t>() >= t.rows.size()) {
        Fail(Join(path, "relocated"), "must hold indices of described rows");
      }
      t.relocated.push_back(r.get<size_t>());
    }
  }
  return t;
}

}  // namespace

DatabaseSpec ParseDescription(const std::string& json_text) {
  Json j;
  try {
    j = Json::parse(json_text);
  } catch (const Json::parse_error& e) {
    throw Error(std::string("description is not valid JSON: ") + e.what());
  }
  // The empty path makes errors name a top-level key alone, without a leading dot.
  OnlyKeys(j, "",
           {"format", "comment", "password", "encoded", "key", "codepage", "created", "tables"});
  DatabaseSpec spec;
  std::string format = GetString(j, "", "format", "jet3");
  if (format == "jet3") {
    spec.format = Format::kJet3;
  } else if (format == "jet4") {
    spec.format = Format::kJet4;
  } else {
    Fail("format", "must be \"jet3\" or \"jet4\"");
  }
  GetString(j, "", "comment", "");
  spec.password = GetString(j, "", "password", "");
  spec.encoded = GetBool(j, "", "encoded", false);
  // The upper bound is the largest uint32_t, so the cast loses nothing; zero is not accepted as a
  // key.
  spec.key = static_cast<uint32_t>(GetInt(j, "", "key", kDefaultDatabaseKey, 1, 0xFFFFFFFF));
  // Tests whether the key was written, not its value: even one equal to the default is refused
  // without encoding. When it is absent, spec.key still holds the default.
  if (j.contains("key") && !spec.encoded) Fail("key", "applies only with \"encoded\": true");
  spec.codepage = static_cast<uint16_t>(GetInt(j, "", "codepage", 1252, 1, 65535));
  // Unlike a Date/Time cell, this must be a string; a bare day number is refused by GetString.
  // When absent, spec.created keeps its initial value.
  if (j.contains("created")) {
    auto days = ParseDate(GetString(j, "", "created", ""));
    if (!days) Fail("created", "must be a date like \"2001-02-03\" or \"2001-02-03T04:05:06\"");
    spec.created = *days;
  }
  // The key is required, but an empty array is accepted and gives a database without described
  // tables.
  if (!j.contains("tables") || !j["tables"].is_array())
    Fail("tables", "must be an array of tables");
  for (size_t t = 0; t < j["tables"].size(); ++t) {
    spec.tables.push_back(ParseTable(j["tables"][t], "tables[" + std::to_string(t) + "]"));
  }
  return spec;
}

// Binary mode hands the bytes to the parser without newline translation. Only a failed open names
// the file; later errors name the key or the JSON problem.
DatabaseSpec LoadDescription(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return ParseDescription(text.str());
}

}  // namespace mklayout
