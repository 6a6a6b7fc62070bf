// Input stand-ins for the tests of both builds: a sink that records every SendInput record
// over a configurable virtual desktop, and a pad bus (also the native build's) that records
// plugs, reports and unplugs, can fake rumble, and can act as if its driver were missing.
// Both are safe to use from several threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/input/input.hpp"

namespace zepa::host::input {

class RecordingSink final : public InputSink {
 public:
  explicit RecordingSink(Desktop desktop = {0, 0, 1920, 1080}) : desktop_(desktop) {}
  Desktop desktop() const override;
  void send(const SystemInput& input) override;
  std::vector<SystemInput> sent() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  Desktop desktop_;
  std::vector<SystemInput> sent_;
};

class FakePadBus final : public PadBus {
 public:
  // With a driver missing, every plug fails with the bus's "driver missing" description.
  explicit FakePadBus(bool driver_missing = false) : driver_missing_(driver_missing) {}
  Result<std::unique_ptr<VirtualPad>> plug(RumbleHandler rumble) override;

  // Targets are numbered from 1 in plug order, like the bus's serial numbers.
  struct Target {
    std::uint32_t serial = 0;
    bool plugged = false;
    std::vector<PadReport> reports;
  };
  std::vector<Target> targets() const;
  std::size_t plug_attempts() const;
  // A notification for a plugged target, delivered as its rumble thread would.
  bool rumble(std::uint32_t serial, std::uint8_t large, std::uint8_t small);

 private:
  class Pad;
  struct Entry {
    Target target;
    RumbleHandler rumble;
  };
  void submit(std::uint32_t serial, const PadReport& report);
  void unplug(std::uint32_t serial);

  mutable std::mutex mutex_;
  bool driver_missing_;
  std::size_t attempts_ = 0;
  std::vector<Entry> entries_;
};

// "x,y,width,height", as the native build's ZEPA_SIM_DESKTOP takes it; nothing when malformed.
std::optional<Desktop> parse_desktop(std::string_view text);

}  // namespace zepa::host::input
