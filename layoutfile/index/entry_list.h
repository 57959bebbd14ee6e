// The index check's lists of whole entries: entries packed into one buffer
// (EntryList), the leaf entries by row pointer (PointerIndex), their order,
// and their bytes as text for messages (Hex).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "layoutfile/index/entry_key.h"

namespace layoutfile {

// Most entries, and the parts of them a page stores after its shared
// prefix, are under 17 bytes: those are compared and copied inline, a word
// at a time, since a call of memcmp or memcpy cost more than the work (the
// index check and the tree's reads in place take every entry of a page).
namespace entry_detail {
// Eight (or four) bytes as a number that orders as the bytes do.
inline uint64_t OrderedWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}
inline uint32_t OrderedHalf(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  return w;
}
// Copies n bytes, the common short ones a word or two at a time.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t first, last;  // may overlap
    std::memcpy(&first, from, 8);
    std::memcpy(&last, from + n - 8, 8);
    std::memcpy(to, &first, 8);
    std::memcpy(to + n - 8, &last, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + n - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + n - 4, &last, 4);
  } else if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n > 0) {
    // One to three bytes: these three cover them all.
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}
}  // namespace entry_detail

// Entries are compared as whole byte strings: the common part byte by byte,
// then the shorter first.
inline bool EntryLess(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  using entry_detail::OrderedHalf;
  using entry_detail::OrderedWord;
  const size_t n = std::min(a.size(), b.size());
  if (n < 4) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return a[i] < b[i];
    }
  } else if (n < 8) {
    uint32_t x = OrderedHalf(a.data()), y = OrderedHalf(b.data());
    if (x != y) return x < y;
    x = OrderedHalf(a.data() + n - 4);
    y = OrderedHalf(b.data() + n - 4);
    if (x != y) return x < y;
  } else if (n <= 16) {
    // The first eight bytes, then the last eight of the common part (the
    // two may overlap).
    uint64_t x = OrderedWord(a.data()), y = OrderedWord(b.data());
    if (x != y) return x < y;
    x = OrderedWord(a.data() + n - 8);
    y = OrderedWord(b.data() + n - 8);
    if (x != y) return x < y;
  } else if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) {
    return c < 0;
  }
  return a.size() < b.size();
}
inline bool EntryEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16) {
    uint64_t x0, y0, x1, y1;
    std::memcpy(&x0, a.data(), 8);
    std::memcpy(&y0, b.data(), 8);
    std::memcpy(&x1, a.data() + n - 8, 8);
    std::memcpy(&y1, b.data() + n - 8, 8);
    return x0 == y0 && x1 == y1;
  }
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// An entry's first bytes in hex, for messages.
std::string Hex(std::span<const uint8_t> entry);

// Entries packed into one buffer, each with a tag (its page or row): a
// table's worth of separate small vectors would cost an allocation each.
// An entry ends where the next begins, so only its start is kept: 8 bytes
// an entry beside its own (there is one for every row of the table).
class EntryList {
 public:
  using Bytes = std::span<const uint8_t>;

  void Add(Bytes bytes, uint32_t tag) {
    uint8_t* out = Extend(bytes.size());
    refs_.push_back({static_cast<uint32_t>(out - bytes_.get()), tag});
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  }
  // Appends `shared`, then `rest`: an index page stores its entries after
  // the first without the prefix they share with it.
  // Returns the entry, whose bytes stay where they are until the list grows
  // past what Reserve made room for.
  Bytes AddJoined(Bytes shared, Bytes rest, uint32_t tag) {
    const size_t size = shared.size() + rest.size();
    uint8_t* out = Extend(size);
    refs_.push_back({static_cast<uint32_t>(out - bytes_.get()), tag});
    entry_detail::CopyShort(out, shared.data(), shared.size());
    entry_detail::CopyShort(out + shared.size(), rest.data(), rest.size());
    return Bytes(out, size);
  }
  // Drops the entries from position `n` on.
  void Truncate(size_t n) {
    if (n >= size()) return;
    used_ = refs_[n].offset;
    refs_.resize(n);
  }
  void Clear() {
    refs_.clear();
    used_ = 0;
  }
  // Room for `entries` entries of `bytes` bytes in all; grows as adding does.
  void Reserve(size_t entries, size_t bytes) {
    if (entries > refs_.capacity()) refs_.reserve(std::max(entries, 2 * refs_.capacity()));
    if (bytes > capacity_) Grow(std::max(bytes, 2 * capacity_));
  }
  size_t bytes() const { return used_; }
  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  Bytes at(size_t i) const {
    const size_t end = i + 1 < refs_.size() ? refs_[i + 1].offset : used_;
    return Bytes(bytes_.get() + refs_[i].offset, end - refs_[i].offset);
  }
  Bytes back() const { return at(size() - 1); }
  uint32_t tag(size_t i) const { return refs_[i].tag; }

  // Positions in the order of their bytes; equal entries keep their order.
  std::vector<size_t> SortedOrder() const;

 private:
  // Room for `n` more bytes, not cleared: the caller fills them.
  uint8_t* Extend(size_t n) {
    if (n > kMaxBytes - used_) TooLarge();
    if (n > capacity_ - used_) Grow(std::max({used_ + n, 2 * capacity_, size_t{4096}}));
    uint8_t* out = bytes_.get() + used_;
    used_ += n;
    return out;
  }
  // Offsets are 32 bits; no sound index comes near (only a hostile file
  // whose pages repeat long shared prefixes could).
  [[noreturn]] static void TooLarge();
  void Grow(size_t capacity);

  static constexpr size_t kMaxBytes = UINT32_MAX;
  struct Ref {
    uint32_t offset;
    uint32_t tag;
  };
  std::vector<Ref> refs_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// The leaf entries by row pointer, for matching the rows to them as a scan
// meets the rows: in ascending pointer order, mostly, so each is found a
// step or two past the last one, in memory read in order. (A hash of the
// pointers cost a cache miss or two a row.)
class PointerIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // False when two entries have the same pointer.
  bool Build(const EntryList& entries);
  // The place in pointer order of the entry with `pointer`, or kNone.
  size_t Find(uint32_t pointer) {
    const auto below = [](const Ref& r, uint32_t p) { return r.pointer < p; };
    if (sorted_.empty()) return kNone;
    if (cursor_ >= sorted_.size() || sorted_[cursor_].pointer > pointer) cursor_ = 0;
    if (sorted_[cursor_].pointer != pointer) {
      cursor_ = static_cast<size_t>(
          std::lower_bound(sorted_.begin() + static_cast<std::ptrdiff_t>(cursor_), sorted_.end(),
                           pointer, below) -
          sorted_.begin());
    }
    if (cursor_ >= sorted_.size() || sorted_[cursor_].pointer != pointer) return kNone;
    return cursor_++;
  }
  // The entry's position in the list Build was given.
  size_t EntryAt(size_t place) const { return sorted_[place].entry; }
  size_t size() const { return sorted_.size(); }

 private:
  struct Ref {
    uint32_t pointer;
    uint32_t entry;
  };
  std::vector<Ref> sorted_;
  size_t cursor_ = 0;
};

}  // namespace layoutfile
