// A guest's input packets into an injector: the first byte picks the permissions and whether
// a stream is mapped, the rest is cut into batches (a length byte, then the payload) and pad
// states. Sequences applied only grow, held keys stay unique, buttons stay in range, and a
// release leaves nothing held.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>

#include "host/input/input.hpp"
#include "host/input/sim_input.hpp"
#include "host/stream/stream.hpp"

using namespace zepa::host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  input::RecordingSink sink({-1920, -200, 3840, 1280});
  input::FakePadBus bus;
  const std::uint8_t mode = data[0];
  stream::Mapping mapping;
  if (mode & 4) {
    mapping = {1920, 1080, 0, 60, 1920, 1020, -1920, 0, 0, 1080, true};
  }
  input::Injector injector(sink, bus);
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  std::optional<std::uint32_t> previous;
  const input::SendPacket send = [](zepa::proto::PacketKind kind, std::span<const std::uint8_t> payload) {
    if (kind != zepa::proto::PacketKind::Rumble || payload.size() != 3 || payload[0] > 3) std::abort();
  };
  while (!rest.empty()) {
    const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 1);
    const auto payload = rest.subspan(1, length);
    rest = rest.subspan(1 + length);
    if (mode & 8 && payload.size() >= 14) {
      zepa::proto::PadState state;
      state.pad = payload[0] & 7;
      state.connected = payload[1] & 1;
      state.buttons = static_cast<std::uint16_t>(payload[2] | payload[3] << 8);
      injector.handle_gamepad(state, send);
      bus.rumble(static_cast<std::uint32_t>(bus.targets().size()), payload[4], payload[5]);
    }
    injector.handle_input_packet(payload, mapping, mode & 1, mode & 2);
    if (previous && (!injector.last_seq() || *injector.last_seq() < *previous)) std::abort();
    previous = injector.last_seq();
    const auto& held = injector.held_keys();
    if (std::set(held.begin(), held.end()).size() != held.size()) std::abort();
    for (const auto& [scan, extended] : held)
      if (extended != 0 && extended != 2) std::abort();
  }
  for (const auto& record : sink.sent()) {
    if (record.type == input::SystemInput::Type::Keyboard &&
        (record.flags & ~(input::KEY_EXTENDED | input::KEY_UP | input::KEY_SCANCODE)) != 0)
      std::abort();
  }
  injector.release_keys();
  injector.release_buttons(mapping);
  if (!injector.held_keys().empty() || std::ranges::any_of(injector.buttons(), [](bool b) { return b; }))
    std::abort();
  return 0;
}
