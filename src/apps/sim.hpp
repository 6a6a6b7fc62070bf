// Test hook of the native window stand-in (implemented only in the native build).
#pragma once

#include <cstdint>
#include <vector>

namespace zepa::apps::sim {

// Every handle `apps::focus` was asked to bring to the front, in order.
std::vector<std::int64_t> focused();

}  // namespace zepa::apps::sim
