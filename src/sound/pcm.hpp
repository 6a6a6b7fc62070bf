// Uncompressed sound on the wire: the `AudioPacket` payload (host sound, kind 11, and a
// player's microphone, kind 19), the conversion of a device's mix format to 16-bit stereo,
// and the cutting of sample lists into packets. Pure code; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zepa::sound {

// The shared-mode mix format of an endpoint.
struct MixFormat {
  std::uint32_t rate = 0;  // Hz
  std::uint32_t channels = 0;
  std::uint32_t block_align = 0;  // bytes per frame
  std::uint32_t bits = 0;         // per sample: 16 is integer PCM, 32 is float
};

// Payload layout: sequence u32, rate u32, channel count u8, then interleaved i16 samples.
constexpr std::size_t AUDIO_HEADER_SIZE = 9;
constexpr std::size_t AUDIO_RATE_OFFSET = 4;
constexpr std::size_t AUDIO_CHANNELS_OFFSET = 8;
// The host sends at most this many values (240 stereo frames) per packet.
constexpr std::size_t HOST_PACKET_VALUES = 480;

struct AudioView {
  std::uint32_t sequence = 0;
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
  std::span<const std::uint8_t> samples;  // little-endian i16 values; may end on half a value
};

std::vector<std::uint8_t> encode_audio(std::uint32_t sequence, std::uint32_t rate,
                                       std::span<const std::int16_t> samples);
// Nothing unless at least one byte follows the header (a payload of 10 bytes or more).
std::optional<AudioView> decode_audio(std::span<const std::uint8_t> payload);

// Appends two values (left, right) per whole frame of `bytes`. 16-bit samples are copied,
// 32-bit ones are taken as floats and scaled (NaN gives 0); any other width gives zeros.
// Channels after the second are dropped; a mono frame is duplicated. A block align of 0
// appends nothing, and a sample that would lie outside its frame reads as missing.
void to_stereo16(std::span<const std::uint8_t> bytes, std::uint32_t block_align, std::uint32_t channels,
                 std::uint32_t bits, std::vector<std::int16_t>& out);

// One captured buffer of `frames` frames: zeros when it is flagged silent or has no data,
// else converted. Bytes beyond `frames` whole frames are not read.
void append_captured(std::span<const std::uint8_t> data, std::uint32_t frames, bool silent,
                     const MixFormat& format, std::vector<std::int16_t>& out);

// Sends `samples` as packets of at most HOST_PACKET_VALUES values, in order, each with the
// next sequence number (`sequence` is the last one used; it starts at 0 so the first is 1).
void packetise(std::span<const std::int16_t> samples, std::uint32_t rate, std::uint32_t& sequence,
               const std::function<void(std::span<const std::uint8_t>)>& send);

// Collects microphone samples across captured buffers and cuts them into 10 ms packets of
// exactly rate / 100 stereo frames (at least one frame, so a very low rate still moves on).
// With the tone on, every value waiting in the list is overwritten by a 440 Hz test tone at
// about a quarter of full scale before packets are cut.
class MicChunker {
 public:
  MicChunker(std::uint32_t rate, bool tone);

  std::vector<std::int16_t>& samples() { return samples_; }
  std::size_t chunk_values() const { return chunk_values_; }
  // Overwrites with the tone (when on), then sends every whole chunk and keeps the rest.
  void flush(const std::function<void(std::span<const std::uint8_t>)>& send);

 private:
  std::uint32_t rate_;
  bool tone_;
  std::size_t chunk_values_;
  std::uint32_t sequence_ = 0;
  std::uint64_t tone_counter_ = 0;
  std::vector<std::int16_t> samples_;
};

// The k-th tone value (k from 1) at mix rate `rate`.
std::int16_t tone_value(std::uint64_t k, std::uint32_t rate);

}  // namespace zepa::sound
