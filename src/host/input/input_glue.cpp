// The session's per-guest injector on top of the input module.
#include "host/input/input.hpp"
#include "host/platform.hpp"
#include "proto/packets.hpp"

namespace zepa::host {
namespace {

class SystemInjector final : public Injector {
 public:
  void release_keys() override { injector_.release(true, false, stream::Mapping{}); }
  void release_buttons(const stream::Mapping& mapping) override { injector_.release(false, true, mapping); }
  void unplug_pads() override { injector_.unplug_pads(); }
  void input(std::span<const std::uint8_t> payload, const stream::Mapping& mapping, bool keyboard,
             bool mouse) override {
    injector_.handle_input_packet(payload, mapping, keyboard, mouse);
  }
  void pad(const proto::PadState& state, std::shared_ptr<proto::Link> link) override {
    injector_.handle_gamepad(state, std::move(link));
  }

 private:
  input::Injector injector_;
};

}  // namespace

std::unique_ptr<Injector> make_system_injector() { return std::make_unique<SystemInjector>(); }

}  // namespace zepa::host
