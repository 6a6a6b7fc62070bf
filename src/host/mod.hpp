// The host process: the session server on the UDP session port.
#pragma once

#include "core/result.hpp"

namespace zepa::host {

Status run();

}  // namespace zepa::host
