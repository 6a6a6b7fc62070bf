// The virtual display.
#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace zepa::vdd {

// Adds a virtual monitor of the given size for `seconds`, reporting as it goes; always
// succeeds once built.
Status probe(std::uint32_t width, std::uint32_t height, std::uint64_t seconds);

}  // namespace zepa::vdd
