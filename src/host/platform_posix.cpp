// Native stand-ins for the PC's screens, input and clipboard. The virtual screen comes from the
// driver stand-in (vdd, ZEPA_SIM_VDD). Steered by:
//   ZEPA_SIM_DISPLAY=WxH@HZ     current mode of every display (unset: unreadable)
//   ZEPA_SIM_MODES=WxH@HZ[/BITS],...   every display's mode list, in order
//   ZEPA_SIM_MODE_RESULT=N      result of a mode switch (default 0)
//   ZEPA_SIM_LOG=PATH           every request is appended here as one line
// The share target's display is that of the stand-in monitor (ZEPA_SIM_SCREENS) its window
// is on (the window table of the apps module), else of the primary one.
#include "host/platform.hpp"

#include <fmt/format.h>

#include <thread>

#include "clip/clip.hpp"
#include "core/text.hpp"
#include "display/memory.hpp"
#include "host/video/sim_video.hpp"
#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::host {
namespace {

class SimGuestInput final : public GuestInput {
 public:
  void release_keys() override {
    os::sim_log("input release keys");
    real_->release_keys();
  }
  void release_buttons(const stream::Mapping& mapping) override {
    os::sim_log(fmt::format("input release buttons valid={}", mapping.valid ? 1 : 0));
    real_->release_buttons(mapping);
  }
  void unplug_pads() override {
    os::sim_log("input unplug pads");
    real_->unplug_pads();
  }
  void batch(std::span<const std::uint8_t> payload, const stream::Mapping& mapping, bool keyboard,
             bool mouse) override {
    real_->batch(payload, mapping, keyboard, mouse);
  }
  void pad(const proto::PadState& state, std::shared_ptr<proto::Link> link) override {
    real_->pad(state, std::move(link));
  }

 private:
  std::unique_ptr<GuestInput> real_ = make_system_guest_input();
};

class SimPlatform final : public Platform {
 public:
  Result<std::unique_ptr<ScreenHold>> add_virtual_screen(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t hz) override {
    return add_driver_screen(width, height, hz);
  }

  std::optional<Display> display_of(const stream::ShareTarget& target) override {
    const std::optional<DisplayMode> current = display::parse_mode(os::get_env("ZEPA_SIM_DISPLAY").value_or(""));
    if (!current) return std::nullopt;
    const std::optional<std::int64_t> window = window_of(target);
    const std::string device = fmt::format("\\\\.\\DISPLAY{}", sim::monitor_of_window(window.value_or(0)));
    return Display{device, *current};
  }

  std::vector<DisplayMode> modes(const std::string&) override {
    return display::parse_modes(os::get_env("ZEPA_SIM_MODES").value_or(""));
  }

  long switch_mode(const std::string& device, const DisplayMode& mode) override {
    os::sim_log(fmt::format("mode switch {} {}x{}@{}", device, mode.width, mode.height, mode.hz));
    const std::string result = os::get_env("ZEPA_SIM_MODE_RESULT").value_or("0");
    if (!result.empty() && result[0] == '-') return -static_cast<long>(text::parse_u32(result.substr(1)).value_or(1));
    return static_cast<long>(text::parse_u32(result).value_or(0));
  }

  void restore_mode(const std::string& device) override { os::sim_log(fmt::format("mode restore {}", device)); }

  std::unique_ptr<GuestInput> make_guest_input() override { return std::make_unique<SimGuestInput>(); }

  void watch_clipboard(std::function<void()> changed) override { clip::watch(std::move(changed)); }
  std::optional<std::string> take_clipboard_change() override { return clip::take_change(); }

  void pause(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }
};

}  // namespace

std::unique_ptr<Platform> make_platform() { return std::make_unique<SimPlatform>(); }

}  // namespace zepa::host
