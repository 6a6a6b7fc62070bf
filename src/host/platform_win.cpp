// The PC's displays through the display module and the virtual display driver; input and the
// clipboard come from their own modules.
#include "host/platform.hpp"

#include "clip/clip.hpp"
#include "os/win.hpp"

#include <thread>

namespace zepa::host {
namespace {

// The view ends at the first null, so the unused tail of a fixed-size name array stays out of the
// string.
std::string trimmed_device(const wchar_t* name) { return os::win::narrow(std::wstring_view(name)); }

class WinPlatform final : public Platform {
 public:
  Result<std::unique_ptr<ScreenHold>> add_virtual_screen(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t hz) override {
    return add_driver_screen(width, height, hz);
  }

  std::optional<Display> display_of(const stream::ShareTarget& target) override {
    const std::optional<std::int64_t> shared = window_of(target);
    // With no window to follow, the desktop window stands in, which leads to the primary monitor.
    const HWND window = shared ? reinterpret_cast<HWND>(static_cast<std::intptr_t>(*shared)) : GetDesktopWindow();
    // A window that lies off every monitor also resolves to the primary one instead of giving a
    // null monitor.
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXW info{};
    // The size must be that of the EX structure: it tells GetMonitorInfoW that there is room for
    // szDevice, which the next query needs.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    DEVMODEW current{};
    // EnumDisplaySettingsW requires dmSize to be set before the call.
    current.dmSize = sizeof(current);
    // Asks for the mode in force now, not the one stored in the registry, so an earlier temporary
    // switch shows up here. On failure the session makes no mode switch.
    if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &current)) return std::nullopt;
    return Display{trimmed_device(info.szDevice),
                   {current.dmPelsWidth, current.dmPelsHeight, current.dmDisplayFrequency, current.dmBitsPerPel}};
  }

  std::vector<DisplayMode> modes(const std::string& device) override { return display::modes(device); }
  long switch_mode(const std::string& device, const DisplayMode& mode) override {
    return display::switch_mode(display::system(), device, mode);
  }
  void restore_mode(const std::string& device) override { display::restore_mode(display::system(), device); }

  std::unique_ptr<GuestInput> make_guest_input() override { return make_system_guest_input(); }
  void watch_clipboard(std::function<void()> changed) override { clip::watch(std::move(changed)); }
  std::optional<std::string> take_clipboard_change() override { return clip::take_change(); }
  void pause(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }
};

}  // namespace

std::unique_ptr<Platform> make_platform() { return std::make_unique<WinPlatform>(); }

}  // namespace zepa::host
