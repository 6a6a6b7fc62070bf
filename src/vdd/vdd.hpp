// The virtual display driver: its device and four requests, the desktop's screens, and a
// virtual monitor of the player's size made the main screen (the real screens moved to its
// right) that removes itself and repairs the layout when dropped; plus the `vdd` command.
// The logic runs over three ports (the driver, the display configuration, the waits), so the
// native build and the tests use in-memory ones (vdd/fake.hpp, display/memory.hpp).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "display/display.hpp"
#include "vdd/layout.hpp"

namespace zepa::vdd {

// {00B41627-04C4-429E-A26E-0265CF50C8FA}
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2, data3;
  std::uint8_t data4[8];
};
inline constexpr Guid INTERFACE_CLASS = {0x00B41627, 0x04C4, 0x429E, {0xA2, 0x6E, 0x02, 0x65, 0xCF, 0x50, 0xC8, 0xFA}};

inline constexpr std::uint32_t IOCTL_VERSION = 0x22E010, IOCTL_ADD = 0x22E004, IOCTL_REMOVE = 0x22A008,
                               IOCTL_KEEP_ALIVE = 0x22A00C;
inline constexpr std::size_t REQUEST_SIZE = 32;
using Request = std::array<std::uint8_t, REQUEST_SIZE>;

// One open device of the driver. Requests may come from several threads at once; each waits
// for its own completion at most 5 s. Closing happens when the last holder lets go.
class Device {
 public:
  virtual ~Device() = default;
  // The 4-byte reply of a request that completed in time; nothing otherwise. A request that
  // did not complete is cancelled before this returns.
  virtual std::optional<std::uint32_t> request(std::uint32_t code, const Request& input) = 0;
};
using Handle = std::shared_ptr<Device>;

class Driver {
 public:
  virtual ~Driver() = default;
  // The first interface of the driver's class that opens; nothing without one.
  virtual std::optional<Handle> open() = 0;
};

// What the virtual screen code talks to. `sleep` may be called from the keep-alive thread too,
// and must stay callable after the screen that copied it was dropped.
struct Ports {
  Driver& driver;
  display::Config& displays;
  std::function<void(std::chrono::milliseconds)> sleep;
  display::Say say;  // console and status lines
};

// The PC's driver (the stand-in of ZEPA_SIM_VDD natively).
Driver& system_driver();
// The PC's driver and display configuration, real sleeps, lines through `say`.
Ports system_ports(display::Say say);

// At most 32 input bytes (callers pass 0 or 2), zero-padded to the request's 32.
std::optional<std::uint32_t> ioctl(const Handle& handle, std::uint32_t code, std::span<const std::uint8_t> input);

// The index's low 16 bits, big-endian, as the remove request wants them.
std::array<std::uint8_t, 2> remove_input(std::uint32_t index);

// The driver version: open, version query, close.
std::optional<std::uint32_t> available(Driver& driver);

// Adapters attached to the desktop, in adapter order.
std::vector<Screen> screens(display::Config& config);

// The top-left screen becomes the main one at (0, 0), unless a screen is there already.
void restore_layout(display::Config& config);

class VirtualScreen {
 public:
  // Blocks up to about 11 s. Prints "[display] virtual screen ... is now the main screen" and
  // "@vscreen w= h= hz=" with the requested values. Errors from the monitor's wait on come
  // after the partly made screen was dropped (and has printed its lines).
  static Result<VirtualScreen> create(const Ports& ports, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t hz);

  VirtualScreen(VirtualScreen&& other) noexcept;
  VirtualScreen& operator=(VirtualScreen&&) = delete;
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;
  // Removes the monitor, stops the keep-alive, repairs the layout (at least 0.5 s), then prints
  // "[display] virtual screen removed" and "@vscreen off".
  ~VirtualScreen();

  const std::string& name() const { return name_; }
  std::uint32_t index() const { return index_; }

 private:
  VirtualScreen(const Ports& ports, Handle handle, std::uint32_t index);
  Status arrange(std::uint32_t width, std::uint32_t height, std::uint32_t hz);
  void drop();

  Ports ports_;
  std::string name_;
  Handle handle_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::uint32_t index_ = 0;
};

// The `vdd` command over the given ports; `seconds` is how long the screen stays.
void probe(const Ports& ports, std::uint32_t width, std::uint32_t height, std::uint64_t seconds);
// Prints to standard output.
Status probe(std::uint32_t width, std::uint32_t height, std::uint64_t seconds);

}  // namespace zepa::vdd
