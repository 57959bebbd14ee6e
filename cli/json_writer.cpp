/*
 * Turns field values, text and bytes into JSON. JsonValue picks the form by the value's kind;
 * whatever must be quoted goes through JsonString, and bytes through Hex before that.
 */
#include "cli/json_writer.h"

#include <cmath>
#include <cstdio>

namespace kpxcheck {

using layoutfile::Value;

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  // Unsigned, because where char is signed the bytes of a UTF-8 sequence would be negative and
  // pass for control characters below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High half first: the byte 0x4a gives "4a".
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string JsonValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return v.i ? "true" : "false";
    case Value::Kind::kInt: return std::to_string(v.i);
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
      // JSON has no number for infinity or NaN.
      if (!std::isfinite(v.d)) return "null";
      return v.AsText();
    case Value::Kind::kCurrency:
    case Value::Kind::kDecimal: return JsonString(v.AsText());
    case Value::Kind::kDateTime: return JsonString(layoutfile::FormatDateTime(v.d, 'T'));
    case Value::Kind::kText: return JsonString(v.s);
    case Value::Kind::kBinary:
    case Value::Kind::kGuid: return JsonString(Hex(v.s));
  }
  return "null";
}

}  // namespace kpxcheck
