// Random bytes from the operating system's cryptographic generator (BCryptGenRandom /
// getrandom). A generator that fails ends the process with a "ZEPA: " line on standard error:
// callers never receive unfilled bytes.
#pragma once

#include <cstdint>
#include <span>

namespace zepa::os {

void random_fill(std::span<std::uint8_t> out);

}  // namespace zepa::os
