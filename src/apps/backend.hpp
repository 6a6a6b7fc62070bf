// What each platform's window file provides to the shared window code.
#pragma once

#include <memory>

#include "apps/apps.hpp"

namespace zepa::apps::backend {

std::unique_ptr<WindowFacts> facts(std::int64_t hwnd);

}  // namespace zepa::apps::backend
