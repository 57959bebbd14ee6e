#include "layoutfile/index/text_key_tables.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

namespace layoutfile {
namespace {

using enum CodeKind;

// Consecutive code points that share their kind, accent and mark, and whose
// inline codes are equal (step 0) or count up by one (step 1), as big-endian
// numbers of inline_size bytes.
struct CodeRun {
  uint16_t first;
  uint16_t last;
  CodeKind kind;
  uint8_t step;
  uint8_t inline_size;
  uint16_t inline_at;  // in kCodePool
  uint8_t extra_size;
  uint16_t extra_at;
  uint8_t mark;
};

#include "layoutfile/index/text_key_tables.inc"

const CodeRun* FindRun(std::span<const CodeRun> runs, uint32_t cp) {
  auto it = std::upper_bound(runs.begin(), runs.end(), cp,
                             [](uint32_t c, const CodeRun& r) { return c < r.first; });
  if (it == runs.begin()) return nullptr;
  --it;
  return cp <= it->last ? &*it : nullptr;
}

// Runs of the first 256 code points, looked up once: page names are mostly
// ASCII, and the search through the Jet 4 runs is not free.
std::array<const CodeRun*, 256> LowRuns(std::span<const CodeRun> runs) {
  std::array<const CodeRun*, 256> low{};
  for (uint32_t cp = 0; cp < low.size(); ++cp) low[cp] = FindRun(runs, cp);
  return low;
}

CharCodes CodesIn(const CodeRun& r, uint32_t cp) {
  CharCodes c;
  c.kind = r.kind;
  c.inline_size = r.inline_size;
  std::copy_n(kCodePool + r.inline_at, r.inline_size, c.inline_bytes);
  // Count the inline code up by the distance from the run's first character.
  uint32_t carry = r.step ? cp - r.first : 0;
  for (int i = r.inline_size - 1; i >= 0 && carry != 0; --i) {
    const uint32_t sum = c.inline_bytes[i] + carry;
    c.inline_bytes[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  c.extra_size = r.extra_size;
  c.extra = r.extra_size ? kCodePool + r.extra_at : nullptr;
  c.mark = r.mark;
  return c;
}

}  // namespace

std::optional<CharCodes> GeneralSortCodes(JetVersion version, uint32_t cp) {
  const bool jet3 = version == JetVersion::kJet3;
  const std::span<const CodeRun> runs = jet3 ? std::span<const CodeRun>(kJet3Runs)
                                             : std::span<const CodeRun>(kJet4Runs);
  const CodeRun* run = nullptr;
  if (cp < 256) {
    static const std::array<const CodeRun*, 256> jet3_low = LowRuns(kJet3Runs);
    static const std::array<const CodeRun*, 256> jet4_low = LowRuns(kJet4Runs);
    run = (jet3 ? jet3_low : jet4_low)[cp];
  } else if (cp <= 0xFFFF) {
    run = FindRun(runs, cp);
  }
  if (!run) return std::nullopt;
  return CodesIn(*run, cp);
}

}  // namespace layoutfile
