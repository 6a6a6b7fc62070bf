/*
 * Imitates an asynchronous hardware encoder in memory, with environment variables choosing its
 * name, its refusals and its quirks. Submitting a picture queues a pending unit and two events; a
 * waiter receives the events in order and then takes the output, which is when the picture is
 * actually read. One mutex guards the queues, the bitrate and the keyframe and shutdown flags, so
 * submitting, waiting and control calls may come from different threads. Building checks for
 * refusals first and logs each request, so a test can follow what was asked.
 */
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <tuple>
#include <utility>

#include "core/text.hpp"
#include "sim/sim_unit.hpp"
#include "host/video/sim_video.hpp"
#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::host::sim {
namespace {

constexpr std::size_t MAX_UNIT = 8u << 20;
constexpr std::size_t MIN_UNIT = 64;
// Media Foundation's error codes, defined here because its headers exist only on Windows.
constexpr long MF_E_TOPO_CODEC_NOT_FOUND = static_cast<long>(0xC00D5212);
constexpr long MF_E_INVALIDMEDIATYPE = static_cast<long>(0xC00D36B4);
constexpr long MF_E_SHUTDOWN = static_cast<long>(0xC00D3E85);

// An unset variable matches no value, so a switch tested as "not 0" is on by default.
bool env_is(std::string_view name, std::string_view value) { return os::get_env(name) == value; }

// Blank items are dropped: " h264, ,444" gives "h264" and "444", and a blank text gives an empty
// list.
std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string_view piece : text::split(text, ','))
    if (const auto item = text::trim(piece); !item.empty()) out.emplace_back(item);
  return out;
}

// Reads the variable on every call, so a change takes effect at the next build or query.
bool refused(std::string_view what) {
  const auto list = split_list(os::get_env("ZEPA_SIM_ENCODER_REFUSE").value_or(""));
  return std::find(list.begin(), list.end(), what) != list.end();
}

std::string_view input_name(encoder::InputFormat input) {
  switch (input) {
    case encoder::InputFormat::Nv12: return "nv12";
    case encoder::InputFormat::Ayuv: return "ayuv";
    case encoder::InputFormat::Argb32: return "argb32";
  }
  return "?";
}

// Sixteen bytes at a time, written as vectors (the compiler's own vectorising of this loop
// comes and goes with what is inlined around it). In 4:4:4 only every fourth byte is luma:
// the others are raised to 255 for the lowest and cleared for the highest.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// Lowest and highest luma byte of a picture. NV12 scans only the first width * height bytes, its
// luma plane; other formats look at byte 2 of every four. A picture without pixels gives {255, 0}.
std::pair<std::uint8_t, std::uint8_t> luma_range(const d3d::Picture& p) {
  const bool planar = p.format == d3d::PixelFormat::Nv12;
  const std::size_t step = planar ? 1 : 4, offset = planar ? 0 : 2;
  const std::size_t size = std::size_t{p.width} * p.height * step;
  const std::uint8_t* const b = p.bytes.data();
  Bytes16 luma, lows, highs;
  for (std::size_t k = 0; k < 16; ++k) luma[k] = k % step == offset ? 255 : 0, lows[k] = 255, highs[k] = 0;
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    Bytes16 chunk;
    std::memcpy(&chunk, b + i, 16);
    const Bytes16 low = chunk | ~luma, high = chunk & luma;
    // The comparisons yield a mask per byte, so each of the sixteen lanes keeps its own extreme;
    // they are merged after the loop.
    lows = low < lows ? low : lows, highs = high > highs ? high : highs;
  }
  std::uint8_t lowest = 255, highest = 0;
  for (int k = 0; k < 16; ++k) lowest = std::min(lowest, lows[k]), highest = std::max(highest, highs[k]);
  // Covers what is left after the last full sixteen bytes. Since i is a multiple of 16, adding the
  // offset lands on luma again: 24 bytes of four-byte pixels leave bytes 18 and 22.
  for (i += offset; i < size; i += step) lowest = std::min(lowest, b[i]), highest = std::max(highest, b[i]);
  return {lowest, highest};
}

class StandInEncoder final : public encoder::Encoder {
 public:
  StandInEncoder(std::string name, const encoder::Config& config)
      : name_(std::move(name)), config_(config), bitrate_(encoder::bits_per_second(config.kbps)),
        inline_sets_(!env_is("ZEPA_SIM_ENCODER_PARAMS", "0")), codec_settings_(!env_is("ZEPA_SIM_ENCODER_CODECAPI", "0")),
        drains_(!env_is("ZEPA_SIM_ENCODER_DRAIN", "0")) {
    // An asynchronous transform asks for its first input as soon as it streams.
    events_.push_back(encoder::Event::NeedInput);
  }

  const std::string& name() const override { return name_; }

  // Only queues work: the picture is kept by pointer, not copied, and its hash and luma range wait
  // for take_output.
  Status submit(const encoder::InputPicture& input, std::uint64_t capture_us) override {
    const auto* cpu = dynamic_cast<const CpuPicture*>(&input);
    if (cpu == nullptr) return fail("not an encoder input of this build");
    std::lock_guard lock(mutex_);
    if (shut_) return fail("the encoder is shut down", MF_E_SHUTDOWN);
    UnitInfo info;
    info.hevc = config_.hevc;
    info.full_colour = full_colour();
    info.width = cpu->picture.width;
    info.height = cpu->picture.height;
    info.frame = ++count_;
    // Numbering starts at 1, so the first frame is a keyframe without being asked. Clearing the
    // flag below merges several requests made before one submit into a single keyframe.
    info.keyframe = info.frame == 1 || force_key_;
    force_key_ = false;
    info.bitrate = bitrate_;
    // Constant bitrate: a frame's share of a second, keyframes ten times that.
    std::size_t size = bitrate_ / 8 / std::max<std::uint32_t>(config_.fps, 1);
    if (info.keyframe) size *= 10;
    size = std::clamp(size, MIN_UNIT, MAX_UNIT);
    pending_.push_back({info, &cpu->picture, size, capture_us});
    // Output is announced before the next input is requested, so a caller handling events in order
    // takes this unit before submitting another picture.
    events_.push_back(encoder::Event::HaveOutput);
    events_.push_back(encoder::Event::NeedInput);
    changed_.notify_all();
    os::sim_log(
        fmt::format("encoder submit frame={} key={} bitrate={}", info.frame, info.keyframe ? 1 : 0, info.bitrate));
    return ok();
  }

  // A timeout is a success with no event. Shutdown wakes the waiter and wins over events still
  // queued.
  Result<std::optional<encoder::Event>> wait_event(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return shut_ || !events_.empty(); })) {
      return std::optional<encoder::Event>();
    }
    if (shut_) return fail("the encoder is shut down", MF_E_SHUTDOWN);
    const auto event = events_.front();
    events_.pop_front();
    return std::optional<encoder::Event>(event);
  }

  Result<std::optional<encoder::AccessUnit>> take_output() override {
    Pending next;
    {
      // The lock covers only the queue, so hashing and building a large unit doesn't hold up
      // submit or the control calls.
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return std::optional<encoder::AccessUnit>();
      next = pending_.front();
      pending_.pop_front();
    }
    next.info.picture_hash = picture_hash(next.picture->bytes);
    std::tie(next.info.luma_min, next.info.luma_max) = luma_range(*next.picture);
    return std::optional<encoder::AccessUnit>(
        encoder::AccessUnit{make_unit(next.info, next.size, inline_sets_), next.info.keyframe, next.capture_us});
  }

  // Built from the configured size rather than a submitted picture's, so it is available before
  // the first frame. It reads only constant members and needs no lock.
  std::vector<std::uint8_t> sequence_header() override {
    return parameter_sets(config_.hevc, config_.width, config_.height, full_colour());
  }

  bool has_codec_settings() const override { return codec_settings_; }

  // Applies from the next submit; units already pending keep the size and bitrate computed for
  // them.
  void set_bitrate(std::uint32_t bits_per_second) override {
    std::lock_guard lock(mutex_);
    bitrate_ = bits_per_second;
    os::sim_log(fmt::format("encoder bitrate {}", bits_per_second));
  }

  void force_keyframe() override {
    std::lock_guard lock(mutex_);
    force_key_ = true;
    os::sim_log("encoder keyframe");
  }

  // The completion event goes behind those already queued, so outputs announced earlier are seen
  // first. With draining switched off the request is still logged, but no completion arrives and a
  // waiter has to rely on its timeout.
  void end_of_stream() override {
    std::lock_guard lock(mutex_);
    os::sim_log("encoder drain");
    if (!drains_) return;
    events_.push_back(encoder::Event::DrainComplete);
    changed_.notify_all();
  }

  // May be called repeatedly, as the destructor does after an explicit call; only the first call
  // is logged.
  void shutdown() override {
    std::lock_guard lock(mutex_);
    if (!shut_) os::sim_log("encoder shutdown");
    shut_ = true;
    changed_.notify_all();
  }

  ~StandInEncoder() override { shutdown(); }

 private:
  const std::string name_;
  const encoder::Config config_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<encoder::Event> events_;
  // Submitted pictures: like a hardware transform, which reads its input texture after taking
  // it, the stand-in encodes a picture when its unit is taken, on the event thread, so the
  // video thread is free again at once.
  struct Pending {
    UnitInfo info;
    const d3d::Picture* picture = nullptr;
    std::size_t size = 0;
    std::uint64_t capture_us = 0;
  };
  std::deque<Pending> pending_;
  std::uint32_t bitrate_;
  std::uint32_t count_ = 0;
  bool force_key_ = false, shut_ = false;
  const bool inline_sets_, codec_settings_, drains_;

  // Both conditions are needed, since a profile number has meaning only within its codec.
  bool full_colour() const { return config_.hevc && config_.profile == encoder::PROFILE_HEVC_MAIN_444; }
};

}  // namespace

Result<std::string> find_encoder(std::uint32_t vendor, bool hevc) {
  if (refused(hevc ? "hevc" : "h264")) {
    return fail("no hardware encoder found for this codec", MF_E_TOPO_CODEC_NOT_FOUND);
  }
  auto names = split_list(os::get_env("ZEPA_SIM_ENCODERS").value_or(""));
  // Keeps the list from being empty, which taking the first entry of the vendor order below relies
  // on.
  if (names.empty()) names.emplace_back("ZEPA stand-in encoder");
  return names[encoder::order_by_vendor(names, vendor).front()];
}

// Only the "444" refusal matters here; a codec refused as a whole is reported by find_encoder.
bool takes_profile(bool hevc, std::uint32_t profile) {
  if (!hevc) return profile == 66 || profile == 77 || profile == encoder::PROFILE_H264_HIGH;
  return profile == encoder::PROFILE_HEVC_MAIN || (profile == encoder::PROFILE_HEVC_MAIN_444 && !refused("444"));
}

Result<std::shared_ptr<encoder::Encoder>> build_encoder(const encoder::Config& config) {
  // Logged before any check, so refused builds leave a line too.
  os::sim_log(fmt::format("encoder build codec={} profile={} input={} size={}x{} fps={} kbps={}",
                          config.hevc ? "hevc" : "h264", config.profile, input_name(config.input), config.width,
                          config.height, config.fps, config.kbps));
  // Checked before the encoder lookup, so with both "444" and "hevc" refused, a 4:4:4 build
  // reports the input type error rather than the missing encoder.
  if (config.profile == encoder::PROFILE_HEVC_MAIN_444 && refused("444")) {
    return fail("the encoder does not accept this input type", MF_E_INVALIDMEDIATYPE);
  }
  auto name = find_encoder(config.vendor, config.hevc);
  if (!name) return fail(name.error());
  return std::shared_ptr<encoder::Encoder>(std::make_shared<StandInEncoder>(std::move(*name), config));
}

}  // namespace zepa::host::sim
