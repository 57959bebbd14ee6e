// A field value as the engine hands it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace layoutfile {

struct Value {
  enum class Kind {
    kNull,
    kBool,      // i: 0 or 1
    kInt,       // i: Byte, Integer, Long
    kSingle,    // d: the float widened to double
    kDouble,    // d
    kCurrency,  // i: the amount times 10000
    kDecimal,   // s: exact decimal text, e.g. "-12.5000"
    kDateTime,  // d: days since 1899-12-30, fraction = time of day
    kText,      // s: UTF-8
    kBinary,    // s: raw bytes (Binary, OLE)
    kGuid,      // s: the 16 bytes as stored
  };

  Kind kind = Kind::kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;

  static Value Null() { return {}; }
  static Value Bool(bool b) { return {Kind::kBool, b ? 1 : 0, 0, {}}; }
  static Value Int(int64_t v) { return {Kind::kInt, v, 0, {}}; }
  static Value Text(std::string t) { return {Kind::kText, 0, 0, std::move(t)}; }

  bool IsNull() const { return kind == Kind::kNull; }
  // Numbers (and Yes/No as 0/1) as a double; nullopt for null, text and bytes.
  std::optional<double> AsNumber() const;
  // Whole numbers exactly; nullopt unless the value is integral and fits.
  std::optional<int64_t> AsInteger() const;
  // Text as the engine shows it: numbers in decimal, dates "YYYY-MM-DD HH:MM:SS".
  std::string AsText() const;

  friend bool operator==(const Value&, const Value&) = default;
};

// Formats days since 1899-12-30 as "YYYY-MM-DDTHH:MM:SS" (to the second, as
// the engine rounds it).
std::string FormatDateTime(double days, char separator = 'T');
// Currency (amount times 10000) as exact decimal text with four decimals.
std::string FormatCurrency(int64_t scaled);
// Shortest decimal text that reads back as the same float / double.
std::string FormatSingle(float v);
std::string FormatDouble(double v);

}  // namespace layoutfile
