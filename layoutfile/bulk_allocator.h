// An allocator for the few large arrays that hold one entry per row. On
// Linux their memory comes from the system already faulted in, in one call,
// rather than one page fault per 4 KiB as the array fills; small arrays and
// other platforms use operator new.
#pragma once

#include <cstddef>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace layoutfile {

template <class T>
struct BulkAllocator {
  using value_type = T;
  static constexpr size_t kBulk = size_t{1} << 18;

  BulkAllocator() = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
#ifndef _WIN32
    if (bytes >= kBulk) {
      void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
#endif
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, size_t n) {
#ifndef _WIN32
    if (n * sizeof(T) >= kBulk) {
      ::munmap(p, n * sizeof(T));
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
