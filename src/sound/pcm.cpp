/*
 * Converts captured sound to 16-bit stereo and cuts it into audio payloads. Captured buffers pass
 * through append_captured and to_stereo16 into a growing list of interleaved values, left then
 * right. packetise sends a whole list at once, with a short last packet, while MicChunker sends
 * fixed chunks and keeps the remainder for its next flush. Both number their payloads from a
 * counter that is raised before each one.
 */
#include "sound/pcm.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/wire.hpp"

namespace zepa::sound {
namespace {

std::int16_t float_to_i16(const std::uint8_t* p) {
  float x;
  std::memcpy(&x, p, sizeof x);
  // NaN fails both comparisons below, and converting it to an integer would be undefined.
  if (std::isnan(x)) return 0;
  if (x > 1.0f) return 32767;
  if (x <= -1.0f) return -32767;
  // Scaling by 32767 keeps both signs symmetric, so -32768 is never produced; -0.5 gives -16383.5
  // and truncates to -16383.
  return static_cast<std::int16_t>(std::trunc(x * 32767.0f));
}

}  // namespace

std::vector<std::uint8_t> encode_audio(std::uint32_t sequence, std::uint32_t rate,
                                       std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> out;
  out.reserve(AUDIO_HEADER_SIZE + 2 * samples.size());
  wire::append(out, sequence);
  wire::append(out, rate);
  // The channel count: samples are interleaved stereo.
  out.push_back(2);
  for (const std::int16_t s : samples) wire::append(out, s);
  return out;
}

// The view's samples are raw bytes inside `payload`, so the view must not outlive it. Rate and
// channel count are passed on unchecked.
std::optional<AudioView> decode_audio(std::span<const std::uint8_t> payload) {
  if (payload.size() < AUDIO_HEADER_SIZE + 1) return std::nullopt;
  AudioView view;
  view.sequence = wire::get<std::uint32_t>(payload, 0);
  view.rate = wire::get<std::uint32_t>(payload, AUDIO_RATE_OFFSET);
  view.channels = payload[AUDIO_CHANNELS_OFFSET];
  view.samples = payload.subspan(AUDIO_HEADER_SIZE);
  return view;
}

void to_stereo16(std::span<const std::uint8_t> bytes, std::uint32_t block_align, std::uint32_t channels,
                 std::uint32_t bits, std::vector<std::int16_t>& out) {
  if (block_align == 0) return;
  const std::size_t frames = bytes.size() / block_align;
  // Other sample widths get 0 and come out as silence with the frame count kept, so timing holds.
  const std::size_t width = bits == 16 ? 2 : bits == 32 ? 4 : 0;
  const bool has_left = width != 0 && block_align >= width;
  // Further channels are skipped: six channels of 32 bits have a block_align of 24, and 2400 bytes
  // give 100 frames, or 200 values. Mono repeats the left value.
  const bool has_right = has_left && channels >= 2 && block_align >= 2 * width;
  out.reserve(out.size() + 2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t frame = f * block_align;
    std::int16_t left = 0, right = 0;
    if (has_left) {
      left = width == 2 ? wire::get<std::int16_t>(bytes, frame) : float_to_i16(bytes.data() + frame);
      right = !has_right   ? left
              : width == 2 ? wire::get<std::int16_t>(bytes, frame + 2)
                           : float_to_i16(bytes.data() + frame + 4);
    }
    out.push_back(left);
    out.push_back(right);
  }
}

void append_captured(std::span<const std::uint8_t> data, std::uint32_t frames, bool silent,
                     const MixFormat& format, std::vector<std::int16_t>& out) {
  if (silent || data.empty()) {
    out.insert(out.end(), 2 * std::size_t{frames}, 0);
    return;
  }
  // Takes no more than the stated frames, even when the buffer is longer.
  const std::size_t size = std::min<std::size_t>(data.size(), std::size_t{frames} * format.block_align);
  to_stereo16(data.first(size), format.block_align, format.channels, format.bits, out);
}

void packetise(std::span<const std::int16_t> samples, std::uint32_t rate, std::uint32_t& sequence,
               const std::function<void(std::span<const std::uint8_t>)>& send) {
  for (std::size_t at = 0; at < samples.size(); at += HOST_PACKET_VALUES) {
    const std::size_t count = std::min(HOST_PACKET_VALUES, samples.size() - at);
    const auto payload = encode_audio(++sequence, rate, samples.subspan(at, count));
    // The payload lives only for this call, so the receiver has to copy what it wants to keep.
    send(payload);
  }
}

std::int16_t tone_value(std::uint64_t k, std::uint32_t rate) {
  if (rate == 0) return 0;
  // `k` counts interleaved values, two per frame, hence the 0.5. At a rate of 48000 one 440 Hz
  // cycle spans about 218 values.
  const double phase = static_cast<double>(k) * 0.5 * 440.0 * 2.0 * std::numbers::pi / rate;
  const double v = std::clamp(std::sin(phase) * 8000.0, -32768.0, 32767.0);
  return static_cast<std::int16_t>(std::trunc(v));
}

// A chunk is 10 ms of stereo: a rate of 48000 gives 480 frames, or 960 values. The minimum of one
// frame keeps the loop in flush advancing for rates below 100.
MicChunker::MicChunker(std::uint32_t rate, bool tone)
    : rate_(rate), tone_(tone), chunk_values_(2 * std::max<std::size_t>(1, rate / 100)) {
  samples_.reserve(8192);
}

void MicChunker::flush(const std::function<void(std::span<const std::uint8_t>)>& send) {
  if (tone_) {
    for (std::int16_t& value : samples_) value = tone_value(++tone_counter_, rate_);
  }
  std::size_t at = 0;
  for (; samples_.size() - at >= chunk_values_; at += chunk_values_) {
    const auto payload = encode_audio(++sequence_, rate_, std::span(samples_).subspan(at, chunk_values_));
    send(payload);
  }
  // Values short of a full chunk stay for the next call: with chunks of 960, 2500 values send two
  // payloads and leave 580.
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace zepa::sound
