// EntryList, PointerIndex and Hex (see entry_list.h).
#include "layoutfile/index/entry_list.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace layoutfile {

std::string Hex(std::span<const uint8_t> entry) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < entry.size() && i < 24; ++i) {
    if (i) out += ' ';
    out += digits[entry[i] >> 4];
    out += digits[entry[i] & 15];
  }
  if (entry.size() > 24) out += " ...";
  return out;
}

std::vector<size_t> EntryList::SortedOrder() const {
  // Leaves in tree order, and rows in scan order, come mostly sorted
  // already: the runs that are are found and merged, each merge taking the
  // earlier run's entry of two equal ones, as a stable sort would.
  const auto less = [this](size_t a, size_t b) { return EntryLess(at(a), at(b)); };
  const size_t n = size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<size_t> bounds{0};  // where each run starts, then the end
  for (size_t i = 1; i < n; ++i) {
    if (less(i, i - 1)) bounds.push_back(i);
  }
  bounds.push_back(n);
  std::vector<size_t> merged(n);
  while (bounds.size() > 2) {
    std::vector<size_t> next{0};
    size_t r = 0;
    for (; r + 2 < bounds.size(); r += 2) {
      const auto b = order.begin();
      std::merge(b + static_cast<std::ptrdiff_t>(bounds[r]),
                 b + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                 b + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                 b + static_cast<std::ptrdiff_t>(bounds[r + 2]),
                 merged.begin() + static_cast<std::ptrdiff_t>(bounds[r]), less);
      next.push_back(bounds[r + 2]);
    }
    if (r + 1 < bounds.size()) {  // an odd run out, merged in the next round
      std::copy(order.begin() + static_cast<std::ptrdiff_t>(bounds[r]), order.end(),
                merged.begin() + static_cast<std::ptrdiff_t>(bounds[r]));
      next.push_back(n);
    }
    order.swap(merged);
    bounds.swap(next);
  }
  return order;
}

void EntryList::TooLarge() { throw std::length_error("the index's entries exceed 4 GiB"); }

void EntryList::Grow(size_t capacity) {
  auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (used_) std::memcpy(bigger.get(), bytes_.get(), used_);
  bytes_ = std::move(bigger);
  capacity_ = capacity;
}

bool PointerIndex::Build(const EntryList& entries) {
  const size_t n = entries.size();
  sorted_.resize(n);
  uint32_t bits = 0;  // every bit any pointer has
  for (size_t i = 0; i < n; ++i) {
    sorted_[i] = {RowPointerOf(entries.at(i)), static_cast<uint32_t>(i)};
    bits |= sorted_[i].pointer;
  }
  // By radix, 11 bits at a time from the lowest (two passes for a file of
  // up to 8,192 pages); digits all pointers share are passed over, those
  // above the highest bit set without counting them. Kept by hand:
  // std::sort of the same refs cost 36 M more instructions of the bench
  // repair's 373 M (callgrind), 9.8 %.
  constexpr int kBits = 11;
  constexpr uint32_t kMask = (1u << kBits) - 1;
  std::vector<Ref> other(n);
  std::vector<size_t> count(kMask + 2);
  for (int shift = 0; shift < 32 && (bits >> shift) != 0; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (const Ref& r : sorted_) ++count[((r.pointer >> shift) & kMask) + 1];
    if (std::find(count.begin() + 1, count.end(), n) != count.end()) continue;
    for (size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
    for (const Ref& r : sorted_) other[count[(r.pointer >> shift) & kMask]++] = r;
    sorted_.swap(other);
  }
  for (size_t i = 1; i < n; ++i) {
    if (sorted_[i].pointer == sorted_[i - 1].pointer) return false;
  }
  cursor_ = 0;
  return true;
}

}  // namespace layoutfile
