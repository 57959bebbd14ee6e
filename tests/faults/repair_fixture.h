// A layout file with pages to repair, kpxcheck repair run on it in this
// process through a given file system, and the check of what a failed
// repair left: each page all old or all new, the indexes and maps sound,
// and the run's account of what it wrote true.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "layoutfile/os/file_system.h"
#include "tools/mklayout/layout_fixture.h"

namespace fault_test {

// Each page's keys in row order.
using Keys = std::map<std::string, std::vector<int64_t>>;
Keys PageKeys(const std::string& path);

// What kpxcheck check finds wrong, one line each; empty when sound.
std::vector<std::string> CheckProblems(const std::string& path);

// kpxcheck repair FILE, with the file system given; 0: one commit.
Write Repair(unsigned commit_every);

struct Case {
  const char* name;
  mklayout::Format format;
  unsigned commit_every;  // 0: one commit
  int spread_pages;       // a usage map that must grow; 0: none
  int pages;
  int buttons_per_page;
  uint32_t seed;
};

// The file of a case in `dir`, and the keys of each page before and after
// a repair without a fault.
struct Fixture {
  Fixture(const Case& c, const std::filesystem::path& dir);

  // Each page all old or all new, the file sound, and, if the writer lived
  // to say it, what it said it had written is what the file holds: every
  // page when it succeeded. Returns the pages repaired.
  size_t CheckLeft(const std::string& path, bool writer_lived, const Told& told) const;

  unsigned commit_every;
  std::filesystem::path original;
  std::vector<uint8_t> original_bytes;
  Keys before, after;
  size_t changed = 0;   // pages the repair changes
  bool map_grew = false;  // keydata's inline usage map became a reference map
};

}  // namespace fault_test
