// Native stand-ins for the PC's screens, input and clipboard. Steered by:
//   ZEPA_SIM_VSCREEN=1          a virtual screen can be added (otherwise "not installed")
//   ZEPA_SIM_DISPLAY=WxH@HZ     current mode of every display (unset: unreadable)
//   ZEPA_SIM_MODES=WxH@HZ[/BITS],...   every display's mode list, in order
//   ZEPA_SIM_MODE_RESULT=N      result of a mode switch (default 0)
// The share target's display is that of the stand-in monitor (ZEPA_SIM_SCREENS) its window
// is on (the window table of the apps module), else of the primary one.
//   ZEPA_SIM_LOG=PATH           every request is appended here as one line
#include "host/platform.hpp"

#include <fmt/format.h>

#include <thread>

#include "clip/clip.hpp"
#include "core/text.hpp"
#include "host/lines.hpp"
#include "host/video/sim_video.hpp"
#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::host {
namespace {

std::optional<DisplayMode> mode_of(std::string_view text) {
  DisplayMode mode;
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    const auto bits = text::parse_u32(text.substr(slash + 1));
    if (!bits) return std::nullopt;
    mode.bits = *bits;
    text = text.substr(0, slash);
  }
  const std::size_t x = text.find('x'), at = text.find('@');
  if (x == std::string_view::npos || at == std::string_view::npos || at < x) return std::nullopt;
  const auto w = text::parse_u32(text.substr(0, x));
  const auto h = text::parse_u32(text.substr(x + 1, at - x - 1));
  const auto hz = text::parse_u32(text.substr(at + 1));
  if (!w || !h || !hz) return std::nullopt;
  mode.width = *w;
  mode.height = *h;
  mode.hz = *hz;
  return mode;
}

std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

class SimScreen final : public ScreenHold {
 public:
  SimScreen(std::uint32_t w, std::uint32_t h, std::uint32_t hz) {
    os::sim_log(fmt::format("vscreen add {}x{}@{}", w, h, hz));
    say(fmt::format("[display] virtual screen \\\\.\\DISPLAY9 at {}x{} @ {} Hz is now the main screen\n", w, h, hz));
    say(fmt::format("@vscreen w={} h={} hz={}\n", w, h, hz));
  }
  ~SimScreen() override {
    os::sim_log("vscreen remove");
    say("[display] virtual screen removed\n");
    say("@vscreen off\n");
  }
};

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
  Result<std::unique_ptr<ScreenHold>> add_virtual_screen(std::uint32_t w, std::uint32_t h,
                                                         std::uint32_t hz) override {
    if (os::get_env("ZEPA_SIM_VSCREEN").value_or("") != "1") {
      os::sim_log(fmt::format("vscreen refused {}x{}@{}", w, h, hz));
      return fail("the Parsec Virtual Display Adapter is not installed");
    }
    return std::unique_ptr<ScreenHold>(std::make_unique<SimScreen>(w, h, hz));
  }

  std::optional<Display> display_of(const stream::ShareTarget& target) override {
    const std::optional<DisplayMode> current = mode_of(os::get_env("ZEPA_SIM_DISPLAY").value_or(""));
    if (!current) return std::nullopt;
    const std::optional<std::int64_t> window = window_of(target);
    const std::string device = fmt::format("\\\\.\\DISPLAY{}", sim::monitor_of_window(window.value_or(0)));
    return Display{device, *current};
  }

  std::vector<DisplayMode> modes(const std::string&) override {
    std::vector<DisplayMode> list;
    const std::string modes = os::get_env("ZEPA_SIM_MODES").value_or("");
    for (const std::string_view text : split(modes, ','))
      if (const auto mode = mode_of(text)) list.push_back(*mode);
    return list;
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
