#include "cli/output_probe.h"

#include "cli/commands.h"
#include "layoutfile/error.h"
#include "layoutfile/pager/output_guard.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace kpxcheck {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// Creates `p`, which must not exist yet, and removes it again: 0 on
// success, else the system's error number.
int CreateAndRemove(const fs::path& p) {
#ifdef _WIN32
  const int fd =
      _wopen(p.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  _close(fd);
#else
  const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
#endif
  std::error_code ec;
  fs::remove(p, ec);
  return 0;
}

}  // namespace

std::string WhyNotWritable(const std::string& path) {
  const fs::path target(std::u8string(path.begin(), path.end()));  // UTF-8, as every argument
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "its folder '" + Utf8(folder) + "' does not exist";
  if (fs::is_directory(target, ec)) return "it is a folder";
  // The writer makes the file beside its final name and renames it into
  // place, so what counts is whether the folder takes a new file.
  std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path probe = target;
    probe += ".probe-" + std::to_string(random() % 1000000000);
    if (fs::exists(probe, ec)) continue;
    const int error = CreateAndRemove(probe);
    if (error == EEXIST) continue;
    if (error == 0) return {};
    return "no file can be created in '" + Utf8(folder) + "' (" + std::strerror(error) + ")";
  }
  return "no file can be created in '" + Utf8(folder) + "'";
}

int CheckOutput(const std::string& output, const std::vector<std::string>& open_files,
                std::ostream& err) {
  const std::string why = layoutfile::WhyNotOutput(output, open_files);
  if (why.empty()) return kOk;
  err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kInvalidOperation)
      << ": cannot write '" << output << "': " << why << "; nothing was written.\n";
  return kFailed;
}

}  // namespace kpxcheck
