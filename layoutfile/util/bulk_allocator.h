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

#ifndef _WIN32
inline constexpr size_t kHugePage = size_t{2} << 20;
inline size_t HugeLength(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
// Whole 2 MiB pages from a 2 MiB boundary, advised to be backed by large
// pages (more is mapped, the rest cut off); null if there is no memory.
// Given back with UnmapHugePages(p, bytes).
inline void* MapHugePages(size_t bytes) {
  const size_t length = HugeLength(bytes);
  if (length < bytes) return nullptr;
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (at + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  if (start > at) ::munmap(raw, start - at);
  if (at + kHugePage > start) ::munmap(reinterpret_cast<void*>(start + length), at + kHugePage - start);
  ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}
inline void UnmapHugePages(void* p, size_t bytes) { ::munmap(p, HugeLength(bytes)); }
#endif

template <class T>
struct BulkAllocator {
  using value_type = T;
  BulkAllocator() = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
#ifndef _WIN32
    if (bytes >= kHugePage) {
      if (void* p = MapHugePages(bytes)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
#endif
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, [[maybe_unused]] size_t n) {  // n: unused on Windows
#ifndef _WIN32
    if (n * sizeof(T) >= kHugePage) {
      UnmapHugePages(p, n * sizeof(T));
      return;
    }
#endif
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const BulkAllocator<U>&) const {
    return true;
  }
};

}  // namespace layoutfile
