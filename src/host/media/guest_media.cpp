/*
 * Applies clipboard and microphone payloads from a guest to this PC. Both handlers return status
 * lines instead of printing them, and an empty list means nothing to report. What must last
 * between packets, the last clipboard id and the `GuestMic`, belongs to the caller.
 */
#include "host/media/guest_media.hpp"

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "settings/settings.hpp"
#include "sound/pcm.hpp"

namespace zepa::host {
std::string load_mic_device() { return settings::Settings::load().get("mic_device"); }

std::vector<std::string> guest_clipboard(std::span<const std::uint8_t> payload, bool kb, std::uint32_t& last_clip_id,
                                         std::string_view name) {
  if (!kb) return {};
  const auto message = clip::decode(payload);
  // A repeated id is ignored, so a clip delivered twice is set and reported once.
  if (!message || message->id == last_clip_id) return {};
  last_clip_id = message->id;
  clip::set(message->text);
  return {fmt::format("@clip got id={} bytes={} from={}\n", message->id, message->text.size(), name)};
}

std::vector<std::string> guest_microphone(GuestMic& mic, std::span<const std::uint8_t> payload, std::string_view name,
                                          std::uint64_t token, const MicOutputs& outputs) {
  const auto packet = sound::decode_audio(payload);
  if (!packet) return {};
  // The usual path once an output is open. A packet with another rate, say 44100 after 48000,
  // falls through and opens an output for that rate.
  if (mic.out && mic.rate == packet->rate) {
    mic.out->play(packet->samples);
    return {};
  }
  // After a failure no further lookup or open is tried, so the message appears once and not for
  // every packet.
  if (mic.warned) {
    if (mic.out) mic.out->play(packet->samples);
    return {};
  }
  const std::string setting = outputs.device_setting ? outputs.device_setting() : std::string();
  const auto output = outputs.find(setting);
  if (!output) {
    mic.warned = true;
    return {fmt::format("[host] {}'s microphone is ignored: no output called \"{}\" (install a virtual cable such as "
                        "VB-CABLE)\n",
                        name, setting),
            fmt::format("@mic token={} device=\n", token)};
  }
  auto opened = outputs.open(packet->rate, *output);
  if (!opened) {
    mic.warned = true;
    return {fmt::format("[host] cannot open {}: {}\n", output->name, opened.error().message)};
  }
  mic.out.emplace(std::move(*opened));
  mic.rate = packet->rate;
  mic.out->play(packet->samples);
  return {fmt::format("[host] {}'s microphone -> {}\n", name, output->name),
          fmt::format("@mic token={} device={}\n", token, output->name)};
}

}  // namespace zepa::host
