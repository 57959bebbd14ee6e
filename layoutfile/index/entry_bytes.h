// The bytes of one index entry, compared as a whole byte string.
//
// A tree being edited holds its pages' entries one by one, thousands of
// them, and most are a few bytes long (a flag, a number's key, the row
// pointer). They are kept inline up to kInline bytes instead of in an
// allocation each; longer ones (text keys) go to the heap. The interface is
// the part of std::vector the index code uses, with plain pointers as
// iterators.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>

namespace layoutfile {

class EntryBytes {
 public:
  static constexpr uint32_t kInline = 20;
  using value_type = uint8_t;
  using size_type = size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  EntryBytes() = default;
  template <class It>
  EntryBytes(It first, It last) {
    assign(first, last);
  }
  EntryBytes(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
  EntryBytes(size_t n, uint8_t value) { resize(n, value); }
  EntryBytes(const EntryBytes& other) { assign(other.begin(), other.end()); }
  EntryBytes(EntryBytes&& other) noexcept { Take(other); }
  EntryBytes& operator=(const EntryBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  EntryBytes& operator=(EntryBytes&& other) noexcept {
    if (this != &other) {
      Free();
      Take(other);
    }
    return *this;
  }
  ~EntryBytes() { Free(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return ptr(); }
  const uint8_t* data() const { return ptr(); }
  iterator begin() { return ptr(); }
  iterator end() { return ptr() + size_; }
  const_iterator begin() const { return ptr(); }
  const_iterator end() const { return ptr() + size_; }
  uint8_t& operator[](size_t i) { return ptr()[i]; }
  uint8_t operator[](size_t i) const { return ptr()[i]; }
  uint8_t front() const { return ptr()[0]; }
  uint8_t back() const { return ptr()[size_ - 1]; }
  operator std::span<const uint8_t>() const { return {ptr(), size_}; }

  void clear() { size_ = 0; }
  void reserve(size_t n) {
    if (n > capacity()) Grow(n);
  }
  void resize(size_t n, uint8_t value = 0) {
    reserve(n);
    if (n > size_) std::memset(ptr() + size_, value, n - size_);
    size_ = static_cast<uint32_t>(n);
  }
  void push_back(uint8_t b) {
    if (size_ == capacity()) Grow(size_ + 1);
    ptr()[size_++] = b;
  }
  template <class It>
  void assign(It first, It last) {
    const size_t n = static_cast<size_t>(std::distance(first, last));
    reserve(n);
    std::copy(first, last, ptr());
    size_ = static_cast<uint32_t>(n);
  }
  // Inserts [first, last), which must not lie in this entry, before `at`.
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    const size_t pos = static_cast<size_t>(at - ptr());
    const size_t n = static_cast<size_t>(std::distance(first, last));
    reserve(size_ + n);
    uint8_t* p = ptr();
    std::memmove(p + pos + n, p + pos, size_ - pos);
    std::copy(first, last, p + pos);
    size_ += static_cast<uint32_t>(n);
    return p + pos;
  }
  iterator erase(const_iterator first, const_iterator last) {
    uint8_t* p = ptr();
    const size_t from = static_cast<size_t>(first - p);
    const size_t n = static_cast<size_t>(last - first);
    std::memmove(p + from, p + from + n, size_ - from - n);
    size_ -= static_cast<uint32_t>(n);
    return p + from;
  }

  friend bool operator==(const EntryBytes& a, const EntryBytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.ptr(), b.ptr(), a.size_) == 0);
  }
  friend std::strong_ordering operator<=>(const EntryBytes& a, const EntryBytes& b) {
    const size_t n = std::min(a.size_, b.size_);
    const int c = n ? std::memcmp(a.ptr(), b.ptr(), n) : 0;
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size_ <=> b.size_;
  }

 private:
  bool on_heap() const { return heap_ != nullptr; }
  uint8_t* ptr() { return on_heap() ? heap_ : inline_; }
  const uint8_t* ptr() const { return on_heap() ? heap_ : inline_; }
  size_t capacity() const { return on_heap() ? cap_ : kInline; }
  void Grow(size_t n) {
    const size_t cap = std::max(n, 2 * capacity());
    auto* bigger = new uint8_t[cap];
    // (Inline bytes never number more than kInline; saying so keeps the
    // compiler from warning about a copy past the inline buffer.)
    if (size_) std::memcpy(bigger, ptr(), on_heap() ? size_ : std::min<size_t>(size_, kInline));
    Free();
    heap_ = bigger;
    cap_ = static_cast<uint32_t>(cap);
  }
  void Free() {
    delete[] heap_;
    heap_ = nullptr;
  }
  // Moves `other`'s bytes here (this holds nothing) and leaves it empty.
  void Take(EntryBytes& other) {
    size_ = other.size_;
    if (other.on_heap()) {
      heap_ = other.heap_;
      cap_ = other.cap_;
      other.heap_ = nullptr;
    } else if (size_) {
      std::memcpy(inline_, other.inline_, size_);
    }
    other.size_ = 0;
  }

  uint8_t* heap_ = nullptr;  // null while the bytes fit inline
  uint32_t size_ = 0;
  uint32_t cap_ = 0;  // of the heap block
  uint8_t inline_[kInline];
};

}  // namespace layoutfile
