// Encoder diagnostics commands. Both print their own report and always succeed once built.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace zepa::host {

// The player's decoder probes, which test444 asks whether full colour decodes on this PC.
struct FullColourProbes {
  // True when the units decode to a full-colour (AYUV) picture.
  std::function<bool(std::span<const std::vector<std::uint8_t>> units)> decodes;
  std::function<bool()> built_in_sample;
};

Status probe_codecs();
Status test444(const FullColourProbes& probes);

}  // namespace zepa::host
