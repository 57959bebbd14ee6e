/*
 * Converts a tagged field value to a number, a whole number or display text, and formats dates,
 * currency and floating-point numbers. The conversions switch on `kind`, which decides whether
 * `i`, `d` or `s` holds the value; a kind that does not fit gives nullopt. AsText hands most kinds
 * to the free formatting functions, which can also be called alone. Dates go through a day count
 * from 1970, so no system calendar or time zone takes part.
 */
#include "layoutfile/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace layoutfile {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1, where plain division would give 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 here. Adding -3 to an unsigned month wraps round to the right result.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1899-12-30 comes out as -25569.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Undoes the shift to March years for January and February.
  y += m <= 2;
}

}  // namespace

std::string FormatDateTime(double days, char separator) {
  // The limit also keeps the conversions to integers below in range.
  if (!std::isfinite(days) || std::fabs(days) > 1e8) return "invalid date";
  // The whole part counts days from 1899-12-30; the fraction is the time of
  // that day even for negative values (-1.25 is 1899-12-29 06:00).
  double whole = std::trunc(days);
  // Rounding can reach a full 86400 seconds, which the next lines carry into the day: 1.999999
  // becomes 1900-01-01 00:00:00.
  int64_t seconds = std::llround(std::fabs(days - whole) * 86400.0);
  int64_t day = static_cast<int64_t>(whole) + seconds / 86400;
  seconds %= 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(DaysFromCivil(1899, 12, 30) + day, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u%c%02lld:%02lld:%02lld",
                static_cast<long long>(y), m, d, separator, static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

std::string FormatCurrency(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negated as unsigned, because the smallest int64_t has no positive counterpart. The sign is
  // printed apart, or -5 would lose it: "-0.0005".
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "",
                static_cast<unsigned long long>(mag / 10000),
                static_cast<unsigned long long>(mag % 10000));
  return buf;
}

std::string FormatSingle(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the length comes from `r.ptr`.
  return std::string(buf, r.ptr);
}

std::string FormatDouble(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<double> Value::AsNumber() const {
  switch (kind) {
    case Kind::kBool:
    case Kind::kInt:
      return static_cast<double>(i);
    case Kind::kCurrency:
      return static_cast<double>(i) / 10000.0;
    case Kind::kSingle:
    case Kind::kDouble:
    case Kind::kDateTime:
      return d;
    case Kind::kDecimal: {
      // from_chars, not strtod: the program's locale may use a decimal comma.
      double v = 0;
      const char* first = s.data() + (s.starts_with('-') ? 1 : 0);
      const auto r = std::from_chars(first, s.data() + s.size(), v);
      if (r.ec != std::errc()) return std::nullopt;
      return s.starts_with('-') ? -v : v;
    }
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> Value::AsInteger() const {
  switch (kind) {
    case Kind::kBool:
    case Kind::kInt:
      return i;
    case Kind::kCurrency:
      // 120000 is 12; 125000 is 12.5 and gives nullopt.
      if (i % 10000 == 0) return i / 10000;
      return std::nullopt;
    case Kind::kSingle:
    case Kind::kDouble:
      // 9.2e18 lies just below 2^63, so the cast cannot overflow.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
        return static_cast<int64_t>(d);
      }
      return std::nullopt;
    case Kind::kDecimal: {
      // Exact text: digits, then a fraction that must be all zeros.
      const size_t point = std::min(s.find('.'), s.size());
      // "12.000" passes and "12.5" does not. Without a point the search starts past the end and
      // finds nothing.
      if (s.find_first_not_of('0', point + 1) < s.size()) return std::nullopt;
      int64_t v = 0;
      const auto r = std::from_chars(s.data(), s.data() + point, v);
      // Digits must fill the whole part: empty text or a stray character gives nullopt.
      if (r.ec != std::errc() || r.ptr != s.data() + point) return std::nullopt;
      return v;
    }
    default:
      return std::nullopt;
  }
}

std::string Value::AsText() const {
  switch (kind) {
    case Kind::kNull:
      return {};
    case Kind::kBool:
      return i ? "True" : "False";
    case Kind::kInt:
      return std::to_string(i);
    case Kind::kSingle:
      // Narrowed back to float first, or 0.1 would show as 0.10000000149011612.
      return FormatSingle(static_cast<float>(d));
    case Kind::kDouble:
      return FormatDouble(d);
    case Kind::kCurrency:
      return FormatCurrency(i);
    case Kind::kDateTime:
      return FormatDateTime(d, ' ');
    default:
      return s;
  }
}

}  // namespace layoutfile
