// The "account" command line.
#pragma once

#include <span>
#include <string>

#include "core/result.hpp"

namespace zepa::cloud {

Status command(std::span<const std::string> rest);

}  // namespace zepa::cloud
