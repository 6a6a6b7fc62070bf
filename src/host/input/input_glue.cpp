// The session's per-guest input on top of the input module's injector.
#include "host/input/input.hpp"
#include "host/platform.hpp"
#include "proto/packets.hpp"

namespace zepa::host {
namespace {

// Forwards the session's calls to an injector of its own, so sequence numbers, held keys and pads
// are not shared between two objects.
class SystemGuestInput final : public GuestInput {
 public:
  void release_keys() override { injector_.release_keys(); }
  void release_buttons(const stream::Mapping& mapping) override { injector_.release_buttons(mapping); }
  void unplug_pads() override { injector_.unplug_pads(); }
  void batch(std::span<const std::uint8_t> payload, const stream::Mapping& mapping, bool keyboard,
             bool mouse) override {
    injector_.handle_input_packet(payload, mapping, keyboard, mouse);
  }
  void pad(const proto::PadState& state, std::shared_ptr<proto::Link> link) override {
    injector_.handle_gamepad(state, std::move(link));
  }

 private:
  // Default-constructed, so it works on the system's sink and pad bus; destroying it unplugs the
  // pads.
  input::Injector injector_;
};

}  // namespace

// A new object has no last sequence number, so its first record is accepted whatever its number.
std::unique_ptr<GuestInput> make_system_guest_input() { return std::make_unique<SystemGuestInput>(); }

}  // namespace zepa::host
