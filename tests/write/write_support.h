// Small helpers shared by the write tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace write_test {

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A private folder, removed with everything in it at the end of the test.
struct TempDir {
  explicit TempDir(const std::string& tag)
      : path(std::filesystem::temp_directory_path() /
             ("kpx-" + tag + "-" + std::to_string(::getpid()))) {
    Remove();  // one left by an earlier process of the same number
    std::filesystem::create_directories(path);
  }
  ~TempDir() { Remove(); }
  // Windows removes no read-only file, and tests leave some behind.
  void Remove() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace write_test
