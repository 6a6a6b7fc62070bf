// The display configuration functions of Windows.
#include "display/display.hpp"

#include "os/win.hpp"

namespace zepa::display {
namespace {

// A fixed-size system text up to its first NUL.
std::string text_of(const wchar_t* text, std::size_t capacity) {
  // The scan is bounded by the capacity because a text that fills its array may have no NUL.
  std::size_t size = 0;
  while (size < capacity && text[size] != L'\0') ++size;
  return os::win::narrow(std::wstring_view(text, size));
}

Mode mode_of(const DEVMODEW& record) {
  return {record.dmPelsWidth, record.dmPelsHeight, record.dmDisplayFrequency, record.dmBitsPerPel};
}

// Carries the wanted name into the enumeration callback and the handle back out, through its
// LPARAM.
struct MonitorSearch {
  std::wstring device;
  HMONITOR found = nullptr;
};

// TRUE moves on to the next monitor and FALSE ends the enumeration. A monitor whose information
// cannot be read is skipped, so it does not stop the search.
BOOL CALLBACK each(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* search = reinterpret_cast<MonitorSearch*>(data);
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended record; szDevice is filled only for
  // that one.
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  std::size_t size = 0;
  while (size < std::size(info.szDevice) && info.szDevice[size] != L'\0') ++size;
  if (std::wstring_view(info.szDevice, size) != search->device) return TRUE;
  search->found = monitor;
  return FALSE;
}

class WinConfig final : public Config {
 public:
  std::vector<Adapter> adapters() override {
    std::vector<Adapter> list;
    DISPLAY_DEVICEW adapter{};
    adapter.cb = sizeof(adapter);
    for (DWORD number = 0; EnumDisplayDevicesW(nullptr, number, &adapter, 0); ++number) {
      if (adapter.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
        DISPLAY_DEVICEW monitor{};
        monitor.cb = sizeof(monitor);
        std::string id;
        // With an adapter's name, index 0 asks for its first monitor; when there is none, the id
        // stays empty.
        if (EnumDisplayDevicesW(adapter.DeviceName, 0, &monitor, 0)) id = text_of(monitor.DeviceID, std::size(monitor.DeviceID));
        list.push_back({text_of(adapter.DeviceName, std::size(adapter.DeviceName)), id});
      }
      // The record is cleared and its size set again so that nothing of this adapter carries over
      // into the next call.
      adapter = DISPLAY_DEVICEW{};
      adapter.cb = sizeof(adapter);
    }
    return list;
  }

  std::optional<Settings> current(const std::string& device) override {
    const std::wstring name = os::win::wide(device);
    DEVMODEW record{};
    record.dmSize = sizeof(record);
    if (!EnumDisplaySettingsW(name.c_str(), ENUM_CURRENT_SETTINGS, &record)) return std::nullopt;
    return Settings{mode_of(record), record.dmPosition.x, record.dmPosition.y};
  }

  std::vector<Mode> modes(const std::string& device) override {
    const std::wstring name = os::win::wide(device);
    std::vector<Mode> list;
    DEVMODEW record{};
    record.dmSize = sizeof(record);
    // Indexes run from 0 until the call fails, so a failure at 0 gives an empty list.
    for (DWORD number = 0; EnumDisplaySettingsW(name.c_str(), number, &record); ++number) list.push_back(mode_of(record));
    return list;
  }

  long change(const std::string& device, const std::optional<Settings>& settings, std::uint32_t fields,
              std::uint32_t flags) override {
    const std::wstring name = os::win::wide(device);
    DEVMODEW record{};
    record.dmSize = sizeof(record);
    if (settings) {
      // dmFields tells Windows which members count, so all of them can be filled in below whatever
      // the caller selected.
      record.dmFields = fields;
      record.dmPelsWidth = settings->mode.width;
      record.dmPelsHeight = settings->mode.height;
      record.dmDisplayFrequency = settings->mode.hz;
      record.dmBitsPerPel = settings->mode.bits;
      record.dmPosition.x = settings->x;
      record.dmPosition.y = settings->y;
    }
    // c_str() of an empty name is not null, so "every device" has to be passed as an explicit
    // nullptr.
    return ChangeDisplaySettingsExW(device.empty() ? nullptr : name.c_str(), settings ? &record : nullptr, nullptr,
                                    flags, nullptr);
  }

  std::optional<std::int64_t> monitor(const std::string& device) override {
    MonitorSearch search{os::win::wide(device)};
    // The result is not examined because a match also ends the enumeration early; search.found
    // tells the outcome. The call returns only after the callbacks are done, so pointing at a
    // local is fine.
    EnumDisplayMonitors(nullptr, nullptr, each, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return std::nullopt;
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(search.found));
  }

  std::optional<std::string> primary() override {
    // MONITOR_DEFAULTTOPRIMARY gives the primary monitor even if the window is on none.
    const HMONITOR monitor = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return text_of(info.szDevice, std::size(info.szDevice));
  }
};

}  // namespace

Config& system() {
  static WinConfig config;
  return config;
}

}  // namespace zepa::display
