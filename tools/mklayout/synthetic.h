// Large, realistic layout files for benchmarks, reproducible from a seed.
#pragma once

#include <cstdint>
#include <string_view>

#include "tools/mklayout/layout_fixture.h"

namespace mklayout {

struct SyntheticOptions {
  int pages = 100;
  int buttons_per_page = 30;
  double fault_rate = 0.05;  // share of buttons with an invalid or duplicate key
  uint32_t seed = 1;
  Format format = Format::kJet3;
  // An ordinary index on keydata (duplicates allowed), as the table designer
  // adds to a field whose name ends in "key" or similar.
  bool index_keydata = false;
  // An ordinary index on (pagename, keydata), named page_key.
  bool index_page_keydata = false;
  // A table SPREADTB after the layout tables whose index spans at least
  // this many pages (0: none), so that the layout tables' pages sit low
  // and the file extends far past them, as in a file edited for years:
  // an index that grows must then list pages beyond its inline map's reach.
  int spread_pages = 0;
};

inline constexpr std::string_view kSpreadTable = "SPREADTB";
inline constexpr int kMaxSpreadPages = 100000;

DatabaseSpec SyntheticLayout(const SyntheticOptions& options);

}  // namespace mklayout
