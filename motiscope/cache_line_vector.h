// A vector whose storage starts on a cache line. The model's per-pixel rows
// are read with 64-byte vector loads; rows that start on a line are read
// without straddling two lines, which costs the wide loads much.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace oculix::motiscope {

inline constexpr std::size_t kCacheLine = 64;

template <typename T>
struct CacheLineAllocator {
  using value_type = T;

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(
        ::operator new (count * sizeof(T), std::align_val_t{kCacheLine}));
  }
  void deallocate(T* at, std::size_t count) noexcept {
    ::operator delete (at, count * sizeof(T), std::align_val_t{kCacheLine});
  }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

}  // namespace oculix::motiscope
