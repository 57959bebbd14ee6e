#include "layoutfile/index/entry_list.h"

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
  std::vector<size_t> order(size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return EntryLess(at(a), at(b)); });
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
  for (size_t i = 0; i < n; ++i) {
    sorted_[i] = {RowPointerOf(entries.at(i)), static_cast<uint32_t>(i)};
  }
  std::sort(sorted_.begin(), sorted_.end(), [](const Ref& a, const Ref& b) {
    return a.pointer != b.pointer ? a.pointer < b.pointer : a.entry < b.entry;
  });
  for (size_t i = 1; i < n; ++i) {
    if (sorted_[i].pointer == sorted_[i - 1].pointer) return false;
  }
  cursor_ = 0;
  return true;
}

}  // namespace layoutfile
