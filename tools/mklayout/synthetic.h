// Large, realistic layout files for benchmarks, reproducible from a seed.
#pragma once

#include <cstdint>

#include "tools/mklayout/layout_fixture.h"

namespace mklayout {

struct SyntheticOptions {
  int pages = 100;
  int buttons_per_page = 30;
  double fault_rate = 0.05;  // share of buttons with an invalid or duplicate key
  uint32_t seed = 1;
  Format format = Format::kJet3;
};

DatabaseSpec SyntheticLayout(const SyntheticOptions& options);

}  // namespace mklayout
