// The player process.
#pragma once

#include "client/options.hpp"
#include "core/result.hpp"

namespace zepa::client {

Status run(Options options);

}  // namespace zepa::client
