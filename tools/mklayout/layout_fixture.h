// BUTTONTB / GRAPHICLINETB fixtures from literal tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/mklayout/description.h"

namespace mklayout {

struct Button {
  std::string page;
  std::optional<std::string> name;  // nullopt: null buttonname
  std::optional<int32_t> key;       // nullopt: null keydata
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Line {
  std::string page;
  int16_t x1 = 0, y1 = 0, xcnt = 0;
};

inline constexpr int kLayoutTextSize = 50;
inline constexpr const char* kLayoutPassword = "2913";

TableSpec ButtonTable(const std::vector<Button>& buttons);
TableSpec LineTable(const std::vector<Line>& lines);

// A layout file: BUTTONTB and GRAPHICLINETB, protected by the usual password.
DatabaseSpec LayoutSpec(const std::vector<Button>& buttons, const std::vector<Line>& lines,
                        Format format = Format::kJet3);

}  // namespace mklayout
