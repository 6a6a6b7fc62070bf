/*
 * Replaces the program's global operator new and delete with malloc and free, counting calls and
 * requested bytes for each thread. The totals only grow, so a caller compares readings from before
 * and after the measured code. The array forms go through the single-object forms and are
 * therefore counted once.
 */
#include "support/allocations.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t count = 0;
thread_local std::size_t bytes = 0;
}

namespace zepa::test {
std::size_t allocations_on_this_thread() { return count; }
std::size_t bytes_allocated_on_this_thread() { return bytes; }
}  // namespace zepa::test

void* operator new(std::size_t size) {
  ++count;
  bytes += size;
  // malloc(0) may return null, which would pass for a failure here, so at least one byte is
  // requested.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++count;
  bytes += size;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
