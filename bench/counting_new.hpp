// A global operator new that counts its calls, for benchmarks that report
// allocations. It replaces the program's operator new: include it in one
// source of a benchmark program only.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace torvane::bench {
inline std::atomic<long> g_allocations{0};
}  // namespace torvane::bench

// All kept out of line: inlined into callers, g++ takes the free() for a
// mismatched deallocation of the replaced operator new.
__attribute__((noinline)) void* operator new(std::size_t n) {
  torvane::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
