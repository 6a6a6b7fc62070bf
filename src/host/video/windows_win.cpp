// The desktop's windows and the monitor each one is nearest to.
#include "host/video/capture.hpp"
#include "os/win.hpp"

namespace zepa::host::stream {

Windows& system_windows() {
  class OnMonitors final : public AppWindows {
   public:
    std::int64_t monitor_of(std::int64_t handle) override {
      const HMONITOR monitor =
          MonitorFromWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle)), MONITOR_DEFAULTTONEAREST);
      return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(monitor));
    }
  };
  static OnMonitors windows;
  return windows;
}

}  // namespace zepa::host::stream
