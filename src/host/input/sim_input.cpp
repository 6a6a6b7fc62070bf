/*
 * Keeps injected records and virtual pads in memory so they can be looked at afterwards, and
 * parses the text form of a desktop. Pads made by FakePadBus::plug report back to the bus under
 * their serial. Entries are not removed, so serial n stays at index n - 1. A mutex guards the
 * recorded state, and readers get copies.
 */
#include "host/input/sim_input.hpp"

#include "core/text.hpp"

namespace zepa::host::input {

Desktop RecordingSink::desktop() const {
  std::lock_guard lock(mutex_);
  return desktop_;
}

void RecordingSink::send(const SystemInput& input) {
  std::lock_guard lock(mutex_);
  sent_.push_back(input);
}

std::vector<SystemInput> RecordingSink::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void RecordingSink::clear() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

// Refers back to the bus, which must outlive its pads.
class FakePadBus::Pad final : public VirtualPad {
 public:
  Pad(FakePadBus& bus, std::uint32_t serial) : bus_(bus), serial_(serial) {}
  ~Pad() override { bus_.unplug(serial_); }
  void submit(const PadReport& report) override { bus_.submit(serial_, report); }

 private:
  FakePadBus& bus_;
  std::uint32_t serial_;
};

Result<std::unique_ptr<VirtualPad>> FakePadBus::plug(RumbleHandler rumble) {
  std::lock_guard lock(mutex_);
  ++attempts_;
  if (driver_missing_) return fail("driver missing");
  // Serials start at 1 and are not reused, since unplugging only marks the entry.
  const auto serial = static_cast<std::uint32_t>(entries_.size() + 1);
  entries_.push_back({{serial, true, {}}, std::move(rumble)});
  return std::unique_ptr<VirtualPad>(std::make_unique<Pad>(*this, serial));
}

std::vector<FakePadBus::Target> FakePadBus::targets() const {
  std::lock_guard lock(mutex_);
  std::vector<Target> out;
  for (const Entry& entry : entries_) out.push_back(entry.target);
  return out;
}

std::size_t FakePadBus::plug_attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

bool FakePadBus::rumble(std::uint32_t serial, std::uint8_t large, std::uint8_t small) {
  RumbleHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Serial 0 is tested first, as serial - 1 would wrap around.
    if (serial == 0 || serial > entries_.size() || !entries_[serial - 1].target.plugged) return false;
    // Copied under the lock but called after it is released, so a handler may call into the bus
    // without deadlock.
    handler = entries_[serial - 1].rumble;
  }
  if (handler) handler(large, small);
  return true;
}

void FakePadBus::submit(std::uint32_t serial, const PadReport& report) {
  std::lock_guard lock(mutex_);
  entries_[serial - 1].target.reports.push_back(report);
}

void FakePadBus::unplug(std::uint32_t serial) {
  std::lock_guard lock(mutex_);
  entries_[serial - 1].target.plugged = false;
  // Dropping the handler also releases whatever it captured.
  entries_[serial - 1].rumble = nullptr;
}

std::optional<Desktop> parse_desktop(std::string_view text) {
  const std::vector<std::string_view> parts = text::split(text, ',');
  if (parts.size() != 4) return std::nullopt;
  std::int32_t values[4];
  for (int i = 0; i < 4; ++i) {
    std::string_view part = parts[i];
    // A minus is taken off only for the origin: "-1920,0,3840,1080" gives left -1920.
    const bool negative = !part.empty() && part[0] == '-' && i < 2;
    if (negative) part.remove_prefix(1);
    const auto number = text::parse_u32(part);
    // The limit keeps the casts and the negation below within 32 bits.
    if (!number || *number > 1'000'000) return std::nullopt;
    values[i] = negative ? -static_cast<std::int32_t>(*number) : static_cast<std::int32_t>(*number);
  }
  return Desktop{values[0], values[1], values[2], values[3]};
}

}  // namespace zepa::host::input
