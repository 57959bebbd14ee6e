// Layout files for the tests, written by the fixture builder into a folder
// of their own that is removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/mklayout/layout_fixture.h"

namespace inspection::testing {

using mklayout::Button;
using mklayout::Line;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A button with a name and a key; the rectangle is made distinct per call
// so reports can be told apart.
Button B(const std::string& page, const std::string& name, int32_t key);

std::string WriteLayout(const TempDir& dir, const std::string& file,
                        const std::vector<Button>& buttons, const std::vector<Line>& lines = {},
                        mklayout::Format format = mklayout::Format::kJet3);
std::string WriteSpec(const TempDir& dir, const std::string& file,
                      const mklayout::DatabaseSpec& spec);

std::vector<uint8_t> ReadBytes(const std::string& path);

// Leaves the Jet 3 file at `path` as a commit leaves it that died after its
// journal was complete: page 1 overwritten and the file grown by a page,
// FILE-journal holding what puts it back.
void LeaveInterruptedCommit(const std::string& path);

// keydata of every button named `name` on `page` (any case), read back
// from the file, sorted.
std::vector<int64_t> KeysOf(const std::string& path, const std::string& page,
                            const std::string& name);

}  // namespace inspection::testing
