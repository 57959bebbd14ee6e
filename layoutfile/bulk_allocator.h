// An allocator for the few large arrays that hold one entry per row. On
// Linux arrays of 2 MiB and more are backed by 2 MiB pages of their own
// where the system offers them (madvise mode): a fault and no more per
// 2 MiB rather than one per 4 KiB as the array fills (populating the pages
// up front does not help in a virtual machine, where the first touch of
// each costs as much again). Smaller arrays and other platforms use
// operator new: a smaller array would waste most of its 2 MiB page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace layoutfile {

template <class T>
struct BulkAllocator {
  using value_type = T;
  static constexpr size_t kHuge = size_t{2} << 20;

  BulkAllocator() = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
#ifndef _WIN32
    if (bytes >= kHuge) return static_cast<T*>(MapHuge(bytes));
#endif
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, size_t n) {
#ifndef _WIN32
    if (n * sizeof(T) >= kHuge) {
      ::munmap(p, HugeLength(n * sizeof(T)));
      return;
    }
#endif
    ::operator delete(p);
  }
#ifndef _WIN32
  static size_t HugeLength(size_t bytes) { return (bytes + kHuge - 1) & ~(kHuge - 1); }
  // Whole 2 MiB pages from a 2 MiB boundary: more is mapped, the rest cut off.
  static void* MapHuge(size_t bytes) {
    const size_t length = HugeLength(bytes);
    if (length < bytes) throw std::bad_alloc();
    void* raw = ::mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (at + kHuge - 1) & ~(kHuge - 1);
    if (start > at) ::munmap(raw, start - at);
    if (at + kHuge > start) ::munmap(reinterpret_cast<void*>(start + length), at + kHuge - start);
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
  }
#endif
  template <class U>
  bool operator==(const BulkAllocator<U>&) const {
    return true;
  }
};

}  // namespace layoutfile
