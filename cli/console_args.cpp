#include "cli/console_args.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "cli/utf8_path.h"
#include "layoutfile/util/casefold.h"

namespace kpxcheck {
namespace {

namespace fs = std::filesystem;

// The characters of UTF-8 text; a byte that starts no valid sequence stands
// for itself, so that any name can be matched.
std::u32string Characters(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(lead);
      ++i;
    } else {
      out.push_back(c);
      i += length;
    }
  }
  return out;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string::npos; }

bool IsSeparator(char c) {
#ifdef _WIN32
  if (c == '\\') return true;
#endif
  return c == '/';
}

// Appends to `out` what `parts[at...]` match below `base` (as typed: empty,
// or ending in a separator or a drive's colon).
void Match(const std::string& base, const std::vector<std::string>& parts, size_t at,
           const std::vector<char>& separators, std::vector<std::string>& out) {
  const std::string& part = parts[at];
  const bool last = at + 1 == parts.size();
  std::vector<std::string> names;
  if (!HasWildcard(part)) {
    names.push_back(part);
  } else {
    std::error_code ec;
    fs::directory_iterator it(base.empty() ? fs::path(".") : PathFromUtf8(base), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = Utf8Of(it->path().filename());
      if (WildcardMatch(part, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
  }
  for (const std::string& name : names) {
    const std::string path = base + name;
    std::error_code ec;
    if (last) {
      if (fs::exists(PathFromUtf8(path), ec)) out.push_back(path);
    } else if (fs::is_directory(PathFromUtf8(path), ec)) {
      Match(path + separators[at], parts, at + 1, separators, out);
    }
  }
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  const std::u32string p = Characters(layoutfile::FoldCase(pattern));
  const std::u32string n = Characters(layoutfile::FoldCase(name));
  // The classic walk: on a mismatch after a '*', that star takes one more
  // character. Linear in practice, never worse than |p| * |n|.
  size_t pi = 0, ni = 0, star = std::u32string::npos, star_n = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      star_n = ni;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ni = ++star_n;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

std::vector<std::string> MatchingPaths(const std::string& pattern) {
  const size_t wildcard = pattern.find_first_of("*?");
  if (wildcard == std::string::npos) return {};
  // What comes before the part with the first wildcard is taken as typed.
  size_t cut = 0;
  for (size_t i = 0; i < wildcard; ++i) {
    if (IsSeparator(pattern[i])) cut = i + 1;
  }
#ifdef _WIN32
  // "C:*.kpx": the current folder of drive C.
  if (cut == 0 && pattern.size() > 2 && pattern[1] == ':') cut = 2;
#endif
  std::vector<std::string> parts;
  std::vector<char> separators;  // the one typed after each part
  std::string part;
  for (size_t i = cut; i < pattern.size(); ++i) {
    if (!IsSeparator(pattern[i])) {
      part += pattern[i];
    } else if (!part.empty()) {
      parts.push_back(part);
      separators.push_back(pattern[i]);
      part.clear();
    }
  }
  if (!part.empty()) {
    parts.push_back(part);
    separators.push_back('/');
  }
  std::vector<std::string> out;
  if (!parts.empty()) Match(pattern.substr(0, cut), parts, 0, separators, out);
  return out;
}

std::vector<std::string> ConsoleArgs(std::vector<std::string> args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string& arg = args[i];
    if (i > 0 && arg == "/?") {
      out.push_back("--help");
      continue;
    }
    const bool option = !arg.empty() && arg[0] == '-';
    std::vector<std::string> paths;
    if (i > 0 && !option) paths = MatchingPaths(arg);
    if (paths.empty()) {
      out.push_back(std::move(arg));
    } else {
      for (std::string& path : paths) out.push_back(std::move(path));
    }
  }
  return out;
}

}  // namespace kpxcheck
