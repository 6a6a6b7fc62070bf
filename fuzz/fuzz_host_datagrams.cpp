// Hostile datagrams at the session loop: a room with one admitted guest takes any sequence of
// datagrams (each prefixed by a length byte and a source byte) from the guest's address, from
// a stranger and from the relay address, without crashing or admitting anyone new.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "host/lines.hpp"
#include "host/session/session.hpp"
#include "os/env.hpp"
#include "proto/config.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "support/scripted_port.hpp"

namespace {

using namespace zepa;
using namespace zepa::host;

// Time moves only when the fuzz target adds to it, so what the session sees of this clock does not
// depend on how fast the run goes.
struct StepClock final : os::Clock {
  Time at = Time{} + std::chrono::seconds(100);
  Time now() const override { return at; }
};

struct NoInput final : GuestInput {
  void release_keys() override {}
  void release_buttons(const stream::Mapping&) override {}
  void unplug_pads() override {}
};

// Requests fail, come back empty or do nothing, so inputs cannot change the real screen or
// clipboard of the machine running the fuzzer.
struct QuietPlatform final : Platform {
  Result<std::unique_ptr<ScreenHold>> add_virtual_screen(std::uint32_t, std::uint32_t, std::uint32_t) override {
    return fail("not here");
  }
  std::optional<Display> display_of(const stream::ShareTarget&) override { return std::nullopt; }
  std::vector<DisplayMode> modes(const std::string&) override { return {}; }
  long switch_mode(const std::string&, const DisplayMode&) override { return 0; }
  void restore_mode(const std::string&) override {}
  std::unique_ptr<GuestInput> make_guest_input() override { return std::make_unique<NoInput>(); }
  void watch_clipboard(std::function<void()>) override {}
  std::optional<std::string> take_clipboard_change() override { return std::nullopt; }
  void pause(std::chrono::milliseconds) override {}
};

// Takes the place of the stream workers: does no work, but stays alive until the session sets
// stop.
void idle(std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared> shared, stream::StreamParams) {
  while (!shared->stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// GUEST and STRANGER differ only in port, so matching a sender by IP alone would mix them up.
constexpr os::Ipv4 GUEST{{127, 0, 0, 1}, 5000}, STRANGER{{127, 0, 0, 1}, 6000}, RELAY{{127, 0, 0, 2}, 7000};

struct World {
  StepClock clock;
  test::ScriptedPort port;
  QuietPlatform platform;
  std::unique_ptr<Session> session;

  World() {
    const auto home = std::filesystem::temp_directory_path() / "zepa-fuzz-host";
    std::filesystem::create_directories(home);
    // Must come before save_keys, so that the test key lands in the temporary folder and not in
    // the user's own.
    os::set_env("ZEPA_HOME", home.string());
    port.record_sends = false;
    set_line_writer([](std::string_view) { return true; });
    Key key{};
    key.fill(7);
    proto::save_keys("paired.txt", {{5, key}});
    session = std::make_unique<Session>(Session::Parts{port, platform, clock, std::make_shared<CommandChannel>(),
                                                       Identity{"PC", 3, 123456}, "", {idle, idle, idle}});
    proto::Hello hello;
    hello.token = 5;
    hello.nonce.fill(1);
    // Made with the key saved above for token 5, so the hello comes from a paired guest.
    hello.tag = proto::hello_tag(key, 5, hello.nonce);
    port.inbound.emplace_back(hello.encode(), GUEST);
    session->turn();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and kept for the whole run, so a failure can depend on earlier inputs as well as
  // the current one.
  static World world;
  const std::size_t guests_before = world.session->room().guests.size();
  for (std::size_t at = 0; at + 2 <= size;) {
    // The bytes 3, 1, a, b, c queue one three-byte datagram from STRANGER.
    const std::size_t length = data[at];
    const os::Ipv4 from = data[at + 1] % 3 == 0 ? GUEST : data[at + 1] % 3 == 1 ? STRANGER : RELAY;
    at += 2;
    // A length beyond the input is cut to what is left: 200 with 10 bytes remaining takes 10.
    const std::size_t take = std::min(length, size - at);
    if (take == 0) continue;
    world.port.inbound.emplace_back(std::vector<std::uint8_t>(data + at, data + at + take), from);
    at += take;
  }
  while (!world.port.inbound.empty()) world.session->turn();
  // Each input adds 10 ms, so a hundred inputs let one second pass for the session.
  world.clock.at += std::chrono::milliseconds(10);
  // The floor of 1 lets the paired guest return after dropping out: 0 before and 1 after is fine,
  // 1 before and 2 after aborts.
  if (world.session->room().guests.size() > std::max<std::size_t>(guests_before, 1)) std::abort();
  return 0;
}
