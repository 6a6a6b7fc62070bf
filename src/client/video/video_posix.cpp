// The native stand-in for the hardware decoder: it checks each access unit the way a real
// decoder would fail on it (the slice's CRC, parameter sets on keyframes, every other frame
// following the one before) and "presents" one picture per good unit. With ZEPA_SIM_VIDEO_LOG
// naming a file it appends one line per decoder, decode, error and resize, for tests.
// ZEPA_SIM_DECODE_FAIL=N makes the decode of the encoder's frame N fail once.
#include "client/video/video.hpp"

#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "core/text.hpp"
#include "sim/sim_unit.hpp"
#include "os/env.hpp"

namespace zepa::client::video {
namespace {

class StandIn final : public Video {
 public:
  StandIn(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t window_width,
          std::uint32_t window_height)
      : picture_width_(picture_width),
        picture_height_(picture_height),
        window_width_(window_width),
        window_height_(window_height) {
    if (const auto path = os::get_env("ZEPA_SIM_VIDEO_LOG")) log_ = std::fopen(path->c_str(), "a");
    if (const auto frame = os::get_env("ZEPA_SIM_DECODE_FAIL")) fail_frame_ = text::parse_u32(*frame);
  }
  ~StandIn() override {
    if (log_) std::fclose(log_);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t, bool hevc) override {
    if (hevc_ != hevc) {
      // A new decoder holds no reference pictures.
      hevc_ = hevc;
      chain_.reset();
      note(fmt::format("decoder {}", hevc ? "hevc" : "h264"));
    }
    auto info = host::sim::check_unit(unit, hevc);
    if (!info) return refuse(info.error().message);
    if (fail_frame_ == info->frame) {
      fail_frame_.reset();
      chain_.reset();
      return refuse(fmt::format("frame {} refused as asked", info->frame));
    }
    if (Status chained = chain_.accept(*info); !chained) return refuse(chained.error().message);
    const Rect r = destination_rect(picture_width_, picture_height_, window_width_, window_height_);
    note(fmt::format("decode frame={} key={} bytes={} rect={},{},{},{}", info->frame, info->keyframe ? 1 : 0,
                     unit.size(), r.left, r.top, r.right, r.bottom));
    return 1u;
  }

  Status resize(std::uint32_t window_width, std::uint32_t window_height) override {
    if (window_width == 0 || window_height == 0) return ok();
    if (window_width == window_width_ && window_height == window_height_) return ok();
    window_width_ = window_width;
    window_height_ = window_height;
    note(fmt::format("resize {}x{}", window_width, window_height));
    return ok();
  }

 private:
  Failure refuse(const std::string& message) {
    note("error " + message);
    return fail(message);
  }
  void note(const std::string& line) {
    if (!log_) return;
    std::fputs((line + "\n").c_str(), log_);
    std::fflush(log_);
  }

  std::uint32_t picture_width_, picture_height_, window_width_, window_height_;
  std::optional<bool> hevc_;
  host::sim::ReferenceChain chain_;
  std::optional<std::uint32_t> fail_frame_;
  std::FILE* log_ = nullptr;
};

}  // namespace

Status start_media() { return ok(); }

Result<std::unique_ptr<Video>> Video::create(std::uintptr_t, std::uint32_t picture_width, std::uint32_t picture_height,
                                             std::uint32_t, std::uint32_t window_width, std::uint32_t window_height) {
  return std::unique_ptr<Video>(
      std::make_unique<StandIn>(picture_width, picture_height, window_width, window_height));
}

}  // namespace zepa::client::video
