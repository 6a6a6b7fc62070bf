// What each platform's sound file provides to the shared sound code.
#pragma once

#include <memory>
#include <vector>

#include "core/result.hpp"
#include "sound/sound.hpp"

namespace zepa::sound::backend {

// Active render endpoints, in the system's order; empty when enumeration fails. Endpoints
// that cannot be opened are skipped.
std::vector<Output> list_outputs();

// A started shared-mode stream of 16-bit stereo at `rate` (the system converts to its mix).
Result<std::unique_ptr<OutputStream>> open_output(std::uint32_t rate, const Output* endpoint);

}  // namespace zepa::sound::backend
