// A repair on a real file system that fills up: a small tmpfs mounted for
// the test (as root; skipped with a message where it cannot be made), left
// with less and less room. Wherever the disk runs out, the file is left
// sound and the run says truthfully what it wrote.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "repair_fixture.h"
#include "write_support.h"

namespace fault_test {
namespace {

namespace fs = std::filesystem;

uint64_t FreeBytes(const fs::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// Fills the disk of `dir` until `leave` bytes are free, or as near as its
// blocks allow.
void FillTo(const fs::path& dir, uint64_t leave) {
  std::ofstream out(dir / "filler", std::ios::binary);
  const std::vector<char> block(4096, 'x');
  while (FreeBytes(dir) > leave && out.write(block.data(), block.size())) out.flush();
}

struct Mount {
  explicit Mount(const fs::path& at, uint64_t size) : path(at) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(size);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted = true;
    } else {
      why = std::strerror(errno);
    }
  }
  ~Mount() {
    if (mounted) ::umount(path.c_str());
  }
  fs::path path;
  bool mounted = false;
  std::string why;
};

TEST(FullDisk, RepairThatRunsOutOfRoomLeavesTheFileSound) {
  write_test::TempDir dir("faults-full-disk");
  const Case c{"Jet4Spread", mklayout::Format::kJet4, 1, 600, 80, 8, 3};
  const Fixture fixture(c, dir.path);
  ASSERT_FALSE(HasFailure());
  const uint64_t file_size = fs::file_size(fixture.original);
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  Mount disk(dir.path / "disk", file_size + (1 << 20));
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why;

  const fs::path file = disk.path / "layout.kpx";
  size_t runs = 0, failed_at_once = 0, failed_midway = 0, completed = 0;
  for (uint64_t leave = 0; leave <= (96 << 10); leave += 4 << 10) {
    SCOPED_TRACE(std::to_string(leave) + " bytes free");
    fs::remove(disk.path / "filler");
    fault_test::CopyOver(fixture.original, file);
    FillTo(disk.path, leave);
    const Told told = Repair(1)(layoutfile::RealFileSystem(), file.string());
    ++runs;
    fs::remove(disk.path / "filler");  // the check's own open needs no room, but be sure
    const size_t repaired = fixture.CheckLeft(file.string(), true, told);
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(disk.path)) entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"layout.kpx"});
    if (told.ok) {
      ++completed;
    } else {
      EXPECT_NE(told.message.find("No space left on device"), std::string::npos) << told.message;
      ++(repaired == 0 ? failed_at_once : failed_midway);
    }
  }
  std::cout << "[ faults   ] full tmpfs: " << runs << " repairs, " << failed_at_once
            << " out of room before the first page was written, " << failed_midway
            << " midway, " << completed << " completed\n";
  EXPECT_GT(failed_midway, 0u) << "no fill level ran out of room midway";
  EXPECT_GT(completed, 0u);
}

}  // namespace
}  // namespace fault_test
