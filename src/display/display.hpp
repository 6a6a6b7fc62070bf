// The PC's display configuration: adapters, their settings and modes, layout changes, the mode
// list of the `modes` command, and the record of a temporary mode switch. The Windows build asks
// the display configuration functions; the native build keeps an in-memory configuration
// (display/memory.hpp) that the virtual display stand-in adds monitors to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zepa::display {

// The fields of a DEVMODEW record that are used.
struct Mode {
  std::uint32_t width = 0, height = 0, hz = 0, bits = 32;
  friend bool operator==(const Mode&, const Mode&) = default;
};

// An adapter's settings: its mode and its place on the desktop.
struct Settings {
  Mode mode;
  std::int32_t x = 0, y = 0;
};

// An adapter attached to the desktop; `monitor` is its first monitor's device id, empty when it
// has none. Names carry no trailing NULs.
struct Adapter {
  std::string name, monitor;
};

// DEVMODEW field bits and ChangeDisplaySettingsExW flags, as the system numbers them.
inline constexpr std::uint32_t DM_POSITION = 0x20, DM_BITSPERPEL = 0x40000, DM_PELSWIDTH = 0x80000,
                               DM_PELSHEIGHT = 0x100000, DM_DISPLAYFREQUENCY = 0x400000;
inline constexpr std::uint32_t CDS_UPDATEREGISTRY = 0x1, CDS_FULLSCREEN = 0x4, CDS_SET_PRIMARY = 0x10,
                               CDS_NORESET = 0x10000000;

// One display configuration. Calls come from the host's main thread or a command.
class Config {
 public:
  virtual ~Config() = default;
  // Adapters attached to the desktop, in adapter order.
  virtual std::vector<Adapter> adapters() = 0;
  // The current settings; nothing when they cannot be read.
  virtual std::optional<Settings> current(const std::string& device) = 0;
  // Every mode, in the system's order.
  virtual std::vector<Mode> modes(const std::string& device) = 0;
  // ChangeDisplaySettingsExW: an empty device means every device, no settings means the ones
  // stored in the registry; only the `fields` of `settings` count. The system's result code.
  virtual long change(const std::string& device, const std::optional<Settings>& settings, std::uint32_t fields,
                      std::uint32_t flags) = 0;
  // The monitor handle whose device name is `device`.
  virtual std::optional<std::int64_t> monitor(const std::string& device) = 0;
  // The primary monitor's device name; nothing when it cannot be read.
  virtual std::optional<std::string> primary() = 0;
};

// This PC's configuration (the in-memory one natively).
Config& system();

using Say = std::function<void(std::string_view line)>;

std::vector<Mode> modes(const std::string& device);

// The `modes` command over a configuration: "now: ..." when the current settings can be read,
// then each distinct (width, height, rate) once, smallest first; nothing without a primary.
void list_modes(Config& config, const Say& say);
// Prints to standard output.
Status list_modes();

// A temporary switch: the mode with its size, rate and depth, not stored in the registry.
long switch_mode(Config& config, const std::string& device, const Mode& mode);

// A mode switch in force. Dropping it returns `device` to its stored mode (the result is not
// examined) and prints "[display] screen restored" and "@display restored".
class ModeChange {
 public:
  ModeChange(std::string device, std::function<void(const std::string&)> restore, Say say);
  ~ModeChange();
  ModeChange(const ModeChange&) = delete;
  ModeChange& operator=(const ModeChange&) = delete;

  const std::string& device() const { return device_; }

 private:
  std::string device_;
  std::function<void(const std::string&)> restore_;
  Say say_;
};

// The registry mode again for one device.
void restore_mode(Config& config, const std::string& device);

}  // namespace zepa::display
