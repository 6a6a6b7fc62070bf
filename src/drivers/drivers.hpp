// The "drivers" command line.
#pragma once

#include <span>
#include <string>

#include "core/result.hpp"

namespace zepa::drivers {

Status command(std::span<const std::string> rest);

}  // namespace zepa::drivers
