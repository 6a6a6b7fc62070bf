/*
 * Adds a virtual monitor through the driver, makes it the main screen and undoes this when its
 * owner lets go. Creation notes the existing screens, sends the add request, starts the keep-alive
 * thread, polls until a new matching screen is listed and then arranges the desktop. Layout
 * changes are first stored screen by screen and then applied together by one last call. The open
 * handle marks an object that still has a monitor to remove; dropping or moving from it clears the
 * handle, so the removal runs once.
 */
#include "vdd/vdd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace zepa::vdd {
namespace {

using namespace std::chrono_literals;

// With the 100 ms pause between polls this gives the monitor about 5 s to appear.
constexpr int APPEAR_POLLS = 50;
constexpr auto POLL_EVERY = 100ms, KEEP_ALIVE_EVERY = 100ms, SETTLE = 800ms, REMOVE_SETTLE = 500ms;

// Only stores the new positions: CDS_NORESET holds the change back until apply_layout runs.
// DM_POSITION limits it to the position, so size and rate stay. A screen without readable settings
// is skipped, and a refused move does not stop the others.
void move_screens(display::Config& config, std::span<const Move> moves, std::uint32_t extra_flags_for_primary) {
  for (const Move& move : moves) {
    std::optional<display::Settings> settings = config.current(move.name);
    if (!settings) continue;
    settings->x = move.x, settings->y = move.y;
    const std::uint32_t flags = display::CDS_UPDATEREGISTRY | display::CDS_NORESET |
                                (move.primary ? extra_flags_for_primary : 0);
    (void)config.change(move.name, settings, display::DM_POSITION, flags);
  }
}

// Without a device name and settings, the call follows the Win32 way of applying what was stored
// with CDS_NORESET. Zero means success.
long apply_layout(display::Config& config) { return config.change("", std::nullopt, 0, 0); }

}  // namespace

Ports system_ports(display::Say say) {
  return {system_driver(), display::system(), [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); },
          std::move(say)};
}

std::optional<std::uint32_t> ioctl(const Handle& handle, std::uint32_t code, std::span<const std::uint8_t> input) {
  Request request{};
  std::copy_n(input.begin(), std::min(input.size(), request.size()), request.begin());
  return handle->request(code, request);
}

// Index 258 is 0x0102 and gives the bytes 01 02.
std::array<std::uint8_t, 2> remove_input(std::uint32_t index) {
  return {static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
}

std::optional<std::uint32_t> available(Driver& driver) {
  const std::optional<Handle> handle = driver.open();
  if (!handle) return std::nullopt;
  return ioctl(*handle, IOCTL_VERSION, {});
}

std::vector<Screen> screens(display::Config& config) {
  std::vector<Screen> list;
  for (display::Adapter& adapter : config.adapters()) {
    Screen screen{std::move(adapter.name), std::move(adapter.monitor)};
    // The lookup uses screen.name because adapter.name has just been moved from. A screen without
    // settings stays in the list with zeros.
    if (const std::optional<display::Settings> s = config.current(screen.name))
      screen.x = s->x, screen.y = s->y, screen.width = s->mode.width, screen.height = s->mode.height;
    list.push_back(std::move(screen));
  }
  return list;
}

void restore_layout(display::Config& config) {
  const std::vector<Screen> all = screens(config);
  const std::vector<Move> moves = anchored(all);
  if (moves.empty()) return;
  move_screens(config, moves, display::CDS_SET_PRIMARY);
  (void)apply_layout(config);
}

VirtualScreen::VirtualScreen(const Ports& ports, Handle handle, std::uint32_t index)
    : ports_(ports), handle_(std::move(handle)), alive_(std::make_shared<std::atomic<bool>>(true)), index_(index) {
  (void)ioctl(handle_, IOCTL_KEEP_ALIVE, {});
  // Detached: it holds its own shares of the handle and the flag, and ends after its pause.
  std::thread([handle = handle_, alive = alive_, sleep = ports.sleep] {
    // Nothing joins this thread. After the flag is cleared it may still send a request already
    // begun, and its share of the handle keeps the device open until it leaves the loop.
    while (alive->load()) {
      (void)ioctl(handle, IOCTL_KEEP_ALIVE, {});
      sleep(KEEP_ALIVE_EVERY);
    }
  }).detach();
}

// The moved-from object is left with an empty handle, so its destructor neither removes the
// monitor nor touches the layout. The ports are copied.
VirtualScreen::VirtualScreen(VirtualScreen&& other) noexcept
    : ports_(other.ports_),
      name_(std::move(other.name_)),
      handle_(std::move(other.handle_)),
      alive_(std::move(other.alive_)),
      index_(other.index_) {}

VirtualScreen::~VirtualScreen() { drop(); }

void VirtualScreen::drop() {
  // Makes a second call harmless: create drops a failed screen itself, and the destructor then
  // comes here again.
  if (!handle_) return;
  (void)ioctl(handle_, IOCTL_REMOVE, remove_input(index_));
  (void)ioctl(handle_, IOCTL_KEEP_ALIVE, {});
  alive_->store(false);
  handle_.reset();
  alive_.reset();
  // The desktop needs time to lose the monitor; read too early, the screen list could still
  // contain it and the repair would count it.
  ports_.sleep(REMOVE_SETTLE);
  restore_layout(ports_.displays);
  ports_.say("[display] virtual screen removed\n");
  ports_.say("@vscreen off\n");
}

Result<VirtualScreen> VirtualScreen::create(const Ports& ports, std::uint32_t width, std::uint32_t height,
                                            std::uint32_t hz) {
  const std::optional<Handle> handle = ports.driver.open();
  if (!handle) return fail("the Parsec Virtual Display Adapter is not installed");
  // Taken before the add request, since a screen already listed could not be told from the new one
  // afterwards.
  std::vector<std::string> before;
  for (const Screen& s : screens(ports.displays)) before.push_back(s.name);
  const std::optional<std::uint32_t> index = ioctl(*handle, IOCTL_ADD, {});
  if (!index) return fail("the virtual display driver did not answer");
  // From here on the object owns the added monitor, so leaving this function by an error removes
  // it again.
  VirtualScreen screen(ports, *handle, *index);

  for (int attempt = 0; attempt < APPEAR_POLLS && screen.name_.empty(); ++attempt) {
    ports.sleep(POLL_EVERY);
    for (const Screen& s : screens(ports.displays)) {
      // Both tests are needed: the name rules out a virtual monitor that was there before, and the
      // hardware id rules out another monitor plugged in meanwhile.
      if (std::find(before.begin(), before.end(), s.name) == before.end() &&
          s.monitor.find(HARDWARE_ID) != std::string::npos) {
        screen.name_ = s.name;
        break;
      }
    }
  }
  if (screen.name_.empty()) {
    screen.drop();
    return fail("the virtual screen did not appear");
  }
  if (Status arranged = screen.arrange(width, height, hz); !arranged) {
    screen.drop();
    return fail(arranged.error());
  }
  ports.say(fmt::format("[display] virtual screen {} at {}x{} @ {} Hz is now the main screen\n", screen.name_, width,
                        height, hz));
  ports.say(fmt::format("@vscreen w={} h={} hz={}\n", width, height, hz));
  // The screen cannot be copied, so it is moved into the result and the emptied local one does
  // nothing when destroyed.
  return screen;
}

Status VirtualScreen::arrange(std::uint32_t width, std::uint32_t height, std::uint32_t hz) {
  display::Config& config = ports_.displays;
  const std::optional<display::Mode> mode = pick_mode(config.modes(name_), width, height, hz);
  if (!mode) return fail(fmt::format("the virtual screen has no {}x{} mode", width, height));
  // The main screen has to sit at (0, 0), where a real screen usually is. CDS_NORESET therefore
  // holds this step back until the others have been moved aside and all of it is applied at once.
  const long primary = config.change(
      name_, display::Settings{*mode, 0, 0},
      display::DM_POSITION | display::DM_PELSWIDTH | display::DM_PELSHEIGHT | display::DM_DISPLAYFREQUENCY,
      display::CDS_UPDATEREGISTRY | display::CDS_SET_PRIMARY | display::CDS_NORESET);
  if (primary != 0) return fail(fmt::format("could not set up the virtual screen (code {})", primary));

  std::vector<Screen> others = screens(config);
  std::erase_if(others, [&](const Screen& s) { return s.name == name_; });
  // By the chosen mode's width: a wider mode than asked would otherwise overlap the real screens.
  move_screens(config, right_of(others, mode->width), 0);
  if (const long applied = apply_layout(config); applied != 0)
    return fail(fmt::format("Windows refused the new screen layout (code {})", applied));
  ports_.sleep(SETTLE);
  // Checked only after the pause, because the monitor handle may change or be missing while the
  // new layout takes effect.
  if (!config.monitor(name_)) return fail("cannot find the virtual screen");
  return ok();
}

}  // namespace zepa::vdd
