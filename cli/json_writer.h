// Minimal JSON output for the command-line companion.
#pragma once

#include <string>
#include <string_view>

#include "layoutfile/value.h"

namespace kpxcheck {

// A JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);
// A field value in the dump conventions: numbers as numbers, Currency and
// Decimal as exact strings, dates as "YYYY-MM-DDTHH:MM:SS", bytes as hex.
std::string JsonValue(const layoutfile::Value& v);
std::string Hex(std::string_view bytes);

}  // namespace kpxcheck
