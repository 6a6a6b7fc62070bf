// Test hooks of the native sound stand-ins (implemented only in the native build).
//
// Outputs: ZEPA_SIM_OUTPUTS lists the render endpoints' names separated by ";" (default
// "Speakers (ZEPA Sim Audio);CABLE Input (ZEPA Sim Cable)"). Each stream has a 100 ms buffer
// that drains at its rate on the simulated clock, and records every write; the record keeps
// the latest RECORDED_WRITES of them, so a long session does not grow with its sound.
// Capture: ZEPA_SIM_SOUND (loopback) and ZEPA_SIM_MIC (microphone) hold blank-separated
// key=value words: rate, channels, bits, frames (per buffer), silent (every n-th buffer is
// flagged silent), lose (the device is lost after n buffers), tone (Hz of a sine, 0 for
// silence). Buffers become ready in step with the clock. ZEPA_SIM_MIC=none: no microphone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/clock.hpp"

namespace zepa::sound::sim {

inline constexpr std::size_t RECORDED_WRITES = 4096;

struct Write {
  std::string device;
  std::uint32_t rate = 0;
  std::uint32_t silence = 0;  // frames of zeros before the samples
  std::uint32_t frames = 0;   // frames of samples
};

// The clock the stand-ins run on; nothing restores the system's monotonic clock.
void set_clock(const os::Clock* clock);
std::vector<Write> writes();
void clear_writes();

}  // namespace zepa::sound::sim
