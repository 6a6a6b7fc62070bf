// What a guest's clipboard (kind 18) and microphone (kind 19) packets do on this PC. Both run
// on the session loop's thread after the replay guard; each handler returns the lines to
// print (whole lines with their line feed), in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "host/stream/stream.hpp"
#include "proto/packets.hpp"
#include "sound/sound.hpp"

namespace zepa::host {

// With keyboard permission: a decodable message whose id differs from the last one taken
// becomes this PC's clipboard text ("@clip got"); a repeat of the last id is ignored.
std::vector<std::string> guest_clipboard(std::span<const std::uint8_t> payload, bool kb, std::uint32_t& last_clip_id,
                                         std::string_view name);

// One guest's microphone output: it lives until the guest leaves or a new rate replaces it.
struct GuestMic {
  std::optional<sound::AudioOut> out;
  std::uint32_t rate = 0;
  bool warned = false;  // the warning was printed; no further attempt to open
};

// The `mic_device` setting, loaded afresh.
std::string load_mic_device();

// How outputs are found and opened; the settings' and sound module's by default.
struct MicOutputs {
  // Read each time an output is wanted.
  std::function<std::string()> device_setting = load_mic_device;
  std::function<std::optional<sound::Output>(const std::string&)> find = sound::find_output;
  std::function<Result<sound::AudioOut>(std::uint32_t, const sound::Output&)> open =
      [](std::uint32_t rate, const sound::Output& output) { return sound::AudioOut::open(rate, &output); };
};

// Plays a microphone packet (at least 10 bytes; its samples are taken as 16-bit stereo at its
// rate field) into the guest's output, opening one for a new rate; without an output of the
// configured name it warns once and drops packets from then on.
std::vector<std::string> guest_microphone(GuestMic& mic, std::span<const std::uint8_t> payload, std::string_view name,
                                          std::uint64_t token, const MicOutputs& outputs);

}  // namespace zepa::host
