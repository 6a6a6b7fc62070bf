// Counts the calling thread's allocations through global operator new (the test binary
// replaces it), so a test can prove a path allocates nothing, or little.
#pragma once

#include <cstddef>

namespace zepa::test {

std::size_t allocations_on_this_thread();
// The bytes those allocations asked for, freed or not.
std::size_t bytes_allocated_on_this_thread();

}  // namespace zepa::test
