// The hardware video encoder's contract: an asynchronous transform fed converted desktop
// pictures by the video thread while its event thread takes the encoded access units. The
// Windows build wraps a Media Foundation transform; the native build a stand-in that keeps
// the same contract (sim_encoder_posix.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zepa::host::encoder {

// Profiles as the transform's output type names them.
inline constexpr std::uint32_t PROFILE_H264_HIGH = 100;
inline constexpr std::uint32_t PROFILE_HEVC_MAIN = 1;
inline constexpr std::uint32_t PROFILE_HEVC_MAIN_444 = 6;

// PCI vendor ids of the adapters whose encoders are told apart (AMD has two).
inline constexpr std::uint32_t VENDOR_AMD = 0x1002, VENDOR_AMD_OTHER = 0x1022, VENDOR_NVIDIA = 0x10DE,
                               VENDOR_INTEL = 0x8086;

enum class InputFormat : std::uint8_t { Nv12, Ayuv, Argb32 };
enum class Event : std::uint8_t { NeedInput, HaveOutput, DrainComplete, Other };

struct Config {
  std::uint32_t width = 0, height = 0, fps = 0, kbps = 0;
  std::uint32_t vendor = 0;  // PCI vendor of the adapter driving the captured screen
  bool hevc = false;
  InputFormat input = InputFormat::Nv12;
  std::uint32_t profile = PROFILE_H264_HIGH;
};

// One encoded frame; `time_us` is the capture time handed to `submit`.
struct AccessUnit {
  std::vector<std::uint8_t> bytes;
  bool keyframe = false;
  std::uint64_t time_us = 0;
};

// One encoder input picture: a GPU texture in the product, a picture in memory natively.
class InputPicture {
 public:
  virtual ~InputPicture() = default;
};

// Shared by the video thread (submit, codec settings, end_of_stream, shutdown) and the event
// thread (next_event, take_output, sequence_header). Dropping it shuts the transform down.
class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual const std::string& name() const = 0;
  virtual Status submit(const InputPicture& picture, std::uint64_t capture_us) = 0;
  // The transform's next event, or nothing once `timeout` has passed without one. Fails once
  // the transform is shut down; shutdown() wakes a waiting call.
  virtual Result<std::optional<Event>> wait_event(std::chrono::milliseconds timeout) = 0;
  // Blocks until the next event, or fails as wait_event does.
  Result<Event> next_event();
  // An access unit, nothing (not ready, or the output type changed), or a failure.
  virtual Result<std::optional<AccessUnit>> take_output() = 0;
  // The codec's parameter sets as the transform publishes them; empty when it cannot say.
  virtual std::vector<std::uint8_t> sequence_header() = 0;
  // Without codec settings, bitrate changes and keyframe requests have no effect.
  virtual bool has_codec_settings() const = 0;
  virtual void set_bitrate(std::uint32_t bits_per_second) = 0;
  virtual void force_keyframe() = 0;
  // End of stream, then drain: the transform answers with DrainComplete when it can.
  virtual void end_of_stream() = 0;
  // Ends the transform now: a blocked or later next_event fails.
  virtual void shutdown() = 0;
};

// Keywords of the vendor's encoder names, in the lower-cased friendly name.
std::span<const std::string_view> vendor_keywords(std::uint32_t vendor);
// Enumeration indices in the order to try them: the vendor's encoders first, each group in
// enumeration order.
std::vector<std::size_t> order_by_vendor(std::span<const std::string> names, std::uint32_t vendor);
// kbit/s as the transform's bit/s, saturated at 4 294 967 295.
std::uint32_t bits_per_second(std::uint32_t kbps);
// The output buffer this side allocates: at least 2 x W x H bytes.
std::uint32_t output_buffer_size(std::uint32_t stream_info_size, std::uint32_t width, std::uint32_t height);
// Media event types 601, 602, 603; anything else is Other.
Event classify_event(std::uint32_t type);

}  // namespace zepa::host::encoder
