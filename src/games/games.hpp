// The "games" command line.
#pragma once

#include <span>
#include <string>

#include "core/result.hpp"

namespace zepa::games {

Status command(std::span<const std::string> rest);

}  // namespace zepa::games
