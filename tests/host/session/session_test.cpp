/*
 * Drives a whole Session by hand, with the clock, the socket port, the platform, the relay rooms
 * and the link thread replaced. A test queues a datagram and runs one turn, or hands over a
 * command, and then looks at the reply, the printed lines, the platform's log and the room. Time
 * moves only when a test changes the clock, so timeouts are met on their exact boundaries. The
 * fixture plays the guests too: it makes their Hellos and PIN exchanges, and remembers the keys of
 * admitted guests to seal their later packets. Tests set up the fakes before start(), because that
 * is where the Session is built.
 */
#include "host/session/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <thread>

#include "host/lines.hpp"
#include "host/session/rules.hpp"
#include "crypto/spake2.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"
#include "proto/labels.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "support/scripted_port.hpp"
#include "support/temp_dir.hpp"
#include "wire/pair.hpp"

namespace zepa::host {
namespace {

using namespace std::chrono_literals;

// Stands still until a test moves `at`, so several turns can run at the very same instant.
struct FakeClock final : os::Clock {
  Time at = Time{} + 1000s;
  Time now() const override { return at; }
};

using FakePort = test::ScriptedPort;

// Writes into the platform's own log, so that input calls and screen calls appear in one order.
// The platform must therefore outlive it.
struct FakeGuestInput final : GuestInput {
  std::vector<std::string>* log;
  explicit FakeGuestInput(std::vector<std::string>* l) : log(l) {}
  void release_keys() override { log->push_back("release keys"); }
  void release_buttons(const stream::Mapping&) override { log->push_back("release buttons"); }
  void unplug_pads() override { log->push_back("unplug pads"); }
  void batch(std::span<const std::uint8_t> payload, const stream::Mapping&, bool kb, bool mouse) override {
    // Logs the permissions that came along with the batch, because the session passes them on and
    // does not filter the batch itself.
    log->push_back(fmt::format("input {} kb={} mouse={}", payload.size(), kb ? 1 : 0, mouse ? 1 : 0));
  }
  void pad(const proto::PadState& state, std::shared_ptr<proto::Link>) override {
    log->push_back(fmt::format("pad {}", state.pad));
  }
};

// Prints when it is destroyed, which shows at which point of a departure the session lets go of
// the virtual screen.
struct FakeScreen final : ScreenHold {
  ~FakeScreen() override { say("@vscreen off\n"); }
};

struct FakePlatform final : Platform {
  std::vector<std::string> log;
  bool vscreen_works = false;
  std::optional<Display> display;
  std::vector<DisplayMode> mode_list;
  // Zero is success, as with the Windows display calls.
  long switch_result = 0;
  std::optional<std::string> clipboard;

  Result<std::unique_ptr<ScreenHold>> add_virtual_screen(std::uint32_t w, std::uint32_t h, std::uint32_t hz) override {
    // Logged before the outcome is decided, so a failed attempt can be seen as well.
    log.push_back(fmt::format("vscreen {}x{}@{}", w, h, hz));
    if (!vscreen_works) return fail("the Parsec Virtual Display Adapter is not installed");
    return std::unique_ptr<ScreenHold>(std::make_unique<FakeScreen>());
  }
  std::optional<Display> display_of(const stream::ShareTarget&) override { return display; }
  std::vector<DisplayMode> modes(const std::string&) override { return mode_list; }
  long switch_mode(const std::string& device, const DisplayMode& m) override {
    log.push_back(fmt::format("switch {} {}x{}@{}", device, m.width, m.height, m.hz));
    return switch_result;
  }
  void restore_mode(const std::string& device) override { log.push_back("restore " + device); }
  std::unique_ptr<GuestInput> make_guest_input() override { return std::make_unique<FakeGuestInput>(&log); }
  void watch_clipboard(std::function<void()>) override {}
  // Hands the text out once; a second call gets nothing until a test sets it again.
  std::optional<std::string> take_clipboard_change() override { return std::exchange(clipboard, std::nullopt); }
  // Records the wait and returns at once, so the 1200 ms after a mode switch cost the tests no
  // time.
  void pause(std::chrono::milliseconds time) override { log.push_back(fmt::format("pause {}", time.count())); }
};

// A pipeline thread that does no work but obeys the stop flag, which a body must do for the
// pipeline to come to an end.
void idle(std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared> shared, stream::StreamParams) {
  while (!shared->stop.load()) std::this_thread::sleep_for(1ms);
}

const Key KEY_A = [] {
  Key k{};
  k.fill(0xA1);
  return k;
}();
const Key KEY_B = [] {
  Key k{};
  k.fill(0xB2);
  return k;
}();

os::Ipv4 at(std::uint8_t last, std::uint16_t port) { return os::Ipv4{{127, 0, 0, last}, port}; }

class SessionTest : public testing::Test {
 protected:
  test::TempDir home;
  // Comes after `home`, whose path it needs, and before the constructor's body, which already
  // writes files below that directory.
  test::EnvGuard home_env{"ZEPA_HOME", home.utf8()};
  test::EnvGuard sim_video{"ZEPA_SIM_VIDEO", std::nullopt};
  std::vector<std::string> lines;
  FakeClock clock;
  FakePort port;
  FakePlatform platform;
  // Copied into the Session by start(), so a test that replaces one of them does it before that
  // call.
  PipelineBodies bodies{idle, idle, idle};
  std::unique_ptr<Session> session;
  // The cloud rooms opened, by their stop flags; `room_fails` makes the next ones fail.
  std::vector<std::shared_ptr<std::atomic<bool>>> rooms;
  bool room_fails = false;
  // Counts the requests for a link thread. None is started; the test delivers the result itself.
  int link_threads = 0;

  SessionTest() {
    set_line_writer([this](std::string_view line) {
      lines.emplace_back(line);
      return true;
    });
    (void)os::write_file_atomic(proto::config_file("client_token.txt"), "1");
    // Five paired devices, one more than a room takes, so that a test can have a valid fifth guest
    // refused.
    pair_keys({{10, KEY_A}, {20, KEY_A}, {30, KEY_A}, {40, KEY_A}, {50, KEY_A}});
  }
  ~SessionTest() override {
    // The session goes first, because its end can still print lines and the writer refers to this
    // fixture. Then a writer without that reference takes over.
    session.reset();
    set_line_writer([](std::string_view) { return true; });
  }

  // Replaces the whole of paired.txt, so keys that are not passed in are gone.
  void pair_keys(const proto::KeyMap& keys) { proto::save_keys("paired.txt", keys); }

  void start() {
    session = std::make_unique<Session>(Session::Parts{
        port, platform, clock, std::make_shared<CommandChannel>(), Identity{"PC", 99, 123456}, "", bodies,
        [this](std::string_view relay, const link::RoomId& room) -> Result<link::RelayRoom> {
          if (room_fails) return fail("the relay server " + std::string(relay) + " did not answer (is UDP 47820 open?)");
          // The test keeps the same flag as the room, so it can see the session close a room: the
          // flag turns true.
          rooms.push_back(std::make_shared<std::atomic<bool>>(false));
          return link::RelayRoom(std::string(relay), rooms.back(), room);
        },
        [this](std::shared_ptr<CommandChannel>) { ++link_threads; }});
  }

  // A cloud command for `from` with a secret of 32 bytes `digit`; the pairing key it brings.
  Key cloud(char digit, std::string_view own, std::string_view from) {
    // The secret travels as 64 hex digits, here one digit repeated: '3' makes 32 bytes of 0x33,
    // which is what 3 * 0x11 gives below. `digit` must therefore be '0' to '9'.
    command(fmt::format("cloud {} {} {} 127.0.0.1:9 {}", std::string(32, 'a'), std::string(64, digit), own, from));
    std::array<std::uint8_t, 32> secret{};
    secret.fill(static_cast<std::uint8_t>((digit - '0') * 0x11));
    return wire::session_pair_key(secret);
  }

  // Sends a Hello and runs one turn; the status of the Config it got, or -1 for no answer.
  int hello(std::uint64_t token, os::Ipv4 from, const Key& key = KEY_A, std::uint8_t flags = 0,
            std::optional<proto::NonceBytes> nonce = std::nullopt, std::string name = "Guest") {
    proto::Hello h;
    h.name = std::move(name);
    h.token = token;
    // The running number makes each Hello's nonce differ from the one before. A test passes its
    // own nonce to send the same Hello twice.
    h.nonce = nonce.value_or(proto::NonceBytes{static_cast<std::uint8_t>(token), static_cast<std::uint8_t>(hellos_++)});
    h.tag = proto::hello_tag(key, token, h.nonce);
    h.width = 1920;
    h.height = 1080;
    h.fps = 60;
    h.kbps = 20000;
    h.flags = flags;
    last_nonce_ = h.nonce;
    // Kept until the answer is in: deliver() files key and nonce together if the guest is
    // admitted.
    pending_key_ = key;
    return deliver(h.encode(), from);
  }

  // Queues one datagram, runs one turn and reads the last thing sent. The result is -1 for
  // silence, -2 for a reply that is no Config, or else the status: 0 admitted, 1 not proved, 2
  // room full, 3 waiting for the owner.
  int deliver(std::vector<std::uint8_t> datagram, os::Ipv4 from) {
    const std::size_t before = port.sent.size();
    port.inbound.emplace_back(std::move(datagram), from);
    session->turn();
    if (port.sent.size() == before) return -1;
    const auto config = proto::Config::decode(port.sent.back().second);
    if (!config) return -2;
    // Filed by port alone, so guests that send sealed packets need different ports even at
    // different addresses.
    if (config->status == 0) sessions_[from.port] = {pending_key_, last_nonce_, config->host_nonce};
    return config->status;
  }

  // The password is the PIN as six digits. The overload takes a text as it is, which the link's
  // secret needs.
  static crypto::Spake2 player_side(std::uint32_t pin) { return player_side(fmt::format("{:06}", pin)); }
  static crypto::Spake2 player_side(const std::string& password) {
    return crypto::Spake2(crypto::Spake2::Side::A,
                          std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()),
                          proto::PLAYER_IDENTITY, proto::HOST_IDENTITY);
  }

  // A PIN pairing as a player makes it: the request, then a Hello with the key it gave. The
  // Hello's status, or -1 when the request got no reply (the exchange is then still unused).
  int pin_pairing(std::uint64_t token, crypto::Spake2& side_a, os::Ipv4 from) {
    proto::PairRequest request;
    request.token = token;
    request.message.assign(side_a.message().begin(), side_a.message().end());
    const std::size_t before = port.sent.size();
    port.inbound.emplace_back(request.encode(), from);
    session->turn();
    // No reply leaves `side_a` unfinished, so the caller may send the same message again. After
    // finish() it needs a new exchange.
    if (port.sent.size() == before) return -1;
    const auto reply = proto::decode_pair_reply(port.sent.back().second);
    if (!reply) return -1;
    const Result<crypto::Key> key = side_a.finish(*reply);
    if (!key) return -1;
    return hello(token, from, *key);
  }

  // A sealed packet from an admitted guest, as its player would send it.
  void sealed(os::Ipv4 from, proto::PacketKind kind, std::vector<std::uint8_t> payload, std::uint64_t counter) {
    // Throws if no guest was admitted from this port.
    const Admitted& admitted = sessions_.at(from.port);
    // The session key mixes the pairing key with the nonces of both sides, so one device gets a
    // new session key with each admission.
    const Key session_key = proto::session_key(admitted.key, admitted.nonce, admitted.host_nonce);
    std::vector<std::uint8_t> packet(payload.size() + proto::SEALED_OVERHEAD);
    ASSERT_TRUE(proto::seal(session_key, proto::Role::Player, kind, counter, payload, packet));
    port.inbound.emplace_back(std::move(packet), from);
    session->turn();
  }

  // The internet-link thread's result: a link with `k` (an invite code when `code`), or an error.
  void link_result(std::string k, std::optional<std::string> code = std::nullopt, std::string url = "") {
    Command::LinkResult result;
    result.hosted.emplace();
    result.hosted->k = std::move(k);
    result.hosted->code = std::move(code);
    result.hosted->url = std::move(url);
    // Goes straight to the session as the command a link thread would send, without a channel in
    // between.
    session->handle(Command{std::move(result)});
  }

  void command(std::string_view line) {
    // The line must parse, since the result is used unchecked. Commands act at once and need no
    // turn.
    session->handle(*parse_command(line));
  }

  // Without the statistics lines, which come every second while a stream runs.
  std::vector<std::string> take_lines() {
    // Empties the list, so the next call returns only what was printed after this one.
    std::vector<std::string> got = std::exchange(lines, {});
    std::erase_if(got, [](const std::string& line) { return line.starts_with("@hstats "); });
    return got;
  }
  // Compares whole lines, with their line end, and sees only what take_lines() has not removed
  // yet.
  bool printed(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

  struct Admitted {
    Key key;
    proto::NonceBytes nonce, host_nonce;
  };
  std::map<std::uint16_t, Admitted> sessions_;  // by the guest's port
  Key pending_key_{};
  proto::NonceBytes last_nonce_{};
  int hellos_ = 1;
};

// The two limits differ at exactly 5.0 s: a request is dropped on reaching that age, while a guest
// must be silent for longer and leaves at 5.1 s.
TEST_F(SessionTest, GuestSilenceRequestsAndDecisionsExpireOnTheirBoundaries) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  ASSERT_EQ(hello(20, at(1, 2000)), 3);
  take_lines();
  clock.at += 4900ms;
  session->turn();
  EXPECT_EQ(take_lines(), std::vector<std::string>{});
  clock.at += 100ms;  // the request is 5.0 s old, the guest heard 5.0 s ago
  session->turn();
  EXPECT_EQ(take_lines(), std::vector<std::string>{"@resolved token=20\n"});
  clock.at += 100ms;
  session->turn();
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"[host] Guest (127.0.0.1) left (went silent)\n", "@left token=10\n",
                                                    "@ended\n"}));

  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  ASSERT_EQ(hello(20, at(1, 2000)), 3);
  command("deny 20");
  // Pings 4 s apart stay under the guest's limit of 5 s. Without them the owner would be dropped,
  // and token 20 would then join an empty room instead of asking.
  for (std::uint64_t counter = 1; counter <= 5; ++counter) {  // 20 s, the owner pinging every 4 s
    clock.at += 4s;
    sealed(at(1, 1000), proto::PacketKind::Ping, {1, 2, 3, 4, 5, 6, 7, 8}, counter);
  }
  ASSERT_EQ(session->room().guests.size(), 1u);
  take_lines();
  EXPECT_EQ(hello(20, at(1, 2000)), 3) << "a decision 20 s old is gone";
  EXPECT_TRUE(printed("@request token=20 ip=127.0.0.1 net=0 name=Guest\n"));
}

// The order matters in both directions: the switch and its pause come before the stream starts and
// the guest is announced, and the screen is restored after the guest has left but before "@ended".
TEST_F(SessionTest, LastDepartureRestoresTheModeBeforeEnding) {
  platform.display = Platform::Display{"\\\\.\\DISPLAY1", {2560, 1440, 60, 32}};
  platform.mode_list = {{1920, 1080, 60, 32}, {1920, 1080, 144, 32}, {2560, 1440, 60, 32}};
  start();
  ASSERT_EQ(hello(10, at(1, 1000), KEY_A, proto::FIT_MATCH), 0);
  EXPECT_EQ(platform.log, (std::vector<std::string>{"switch \\\\.\\DISPLAY1 1920x1080@60", "pause 1200"}));
  const std::vector<std::string> joined = take_lines();
  const std::vector<std::string> expected = {
      "[display] screen switched to 1920x1080 @ 60 Hz for the player\n", "@display w=1920 h=1080 hz=60\n",
      "@stream w=1920 h=1080 fps=60\n", "[host] Guest (127.0.0.1) joined and owns the session\n",
      "@guest token=10 ip=127.0.0.1 kbm=1 kb=1 mouse=1 pad=1 owner=1 net=0 name=Guest\n"};
  EXPECT_EQ(joined, expected);
  // The only guest leaves, so this one packet ends the session as well as the membership.
  sealed(at(1, 1000), proto::PacketKind::Bye, {}, 1);
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"[host] Guest (127.0.0.1) left\n", "@left token=10\n",
                                                    "[display] screen restored\n", "@display restored\n", "@ended\n"}));
  EXPECT_EQ(platform.log.back(), "restore \\\\.\\DISPLAY1");
}

// A virtual screen that cannot be made does not refuse the guest; the stream falls back to the
// real screen and two lines say so. When it works, it lasts until the last guest has gone.
TEST_F(SessionTest, VirtualScreenIsTriedForTheWholeScreenAndItsFailureReported) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000), KEY_A, proto::FIT_VIRTUAL), 0);
  EXPECT_EQ(platform.log, std::vector<std::string>{"vscreen 1920x1080@60"});
  const std::vector<std::string> got = take_lines();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0],
            "[host] virtual screen unavailable (the Parsec Virtual Display Adapter is not installed): streaming the real "
            "screen\n");
  EXPECT_EQ(got[1], "@vscreen error\n");

  // Empties the room, so the next Hello starts a new stream and the virtual screen is tried again.
  command("kick 10");
  platform.vscreen_works = true;
  ASSERT_EQ(hello(10, at(1, 1000), KEY_A, proto::FIT_VIRTUAL), 0);
  take_lines();
  command("kick 10");
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"[host] Guest (127.0.0.1) left (removed by the PC)\n",
                                                    "@left token=10\n", "@vscreen off\n", "@ended\n"}));
}

// The socket copy is made before anything visible happens. When it fails the Hello gets no answer,
// and no screen, pipeline, guest or printed line is left behind.
TEST_F(SessionTest, FailedSocketCopyStartsNothing) {
  port.links_fail = true;
  start();
  platform.vscreen_works = true;
  EXPECT_EQ(hello(10, at(1, 1000), KEY_A, proto::FIT_VIRTUAL), -1);
  EXPECT_TRUE(platform.log.empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(session->room().pipeline);
  EXPECT_TRUE(session->room().guests.empty());
}

TEST_F(SessionTest, RateFollowsTheSmallestWish) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  // An accept for a token that has not asked is not kept for later, so the Hello below still gets
  // status 3.
  command("accept 20");  // no request yet: nothing stored
  ASSERT_EQ(hello(20, at(1, 2000)), 3);
  command("accept 20");
  ASSERT_EQ(hello(20, at(1, 2000)), 0);
  clock.at += 1s;
  take_lines();
  session->turn();
  EXPECT_EQ(take_lines(), std::vector<std::string>{}) << "no wishes, no rate line";
  // The wish is a little-endian 32-bit number: 0x40, 0x1f is 0x1f40 = 8000.
  sealed(at(1, 2000), proto::PacketKind::Bitrate, {0x40, 0x1f, 0, 0}, 1);  // 8000
  EXPECT_EQ(take_lines(), std::vector<std::string>{"@rate kbps=8000 full=20000\n"});
  // With the one guest that had a wish gone, nothing holds the rate down and it returns to the
  // full 20000.
  sealed(at(1, 2000), proto::PacketKind::Bye, {}, 2);
  clock.at += 1s;
  take_lines();
  session->turn();
  EXPECT_TRUE(printed("@rate kbps=20000 full=20000\n"));
}

// The first guest takes HEVC with 4:4:4. Token 20 has neither flag, so the shared stream restarts
// as H.264 at the same size and rate.
TEST_F(SessionTest, CodecRestartKeepsTheSizeAndFullRoomRefusesTheFifth) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000), KEY_A, proto::HELLO_HEVC | proto::HELLO_FULL444), 0);
  for (std::uint64_t token : {20, 30, 40}) {
    ASSERT_EQ(hello(token, at(1, static_cast<std::uint16_t>(token))), 3);
    command(fmt::format("accept {}", token));
    take_lines();
    ASSERT_EQ(hello(token, at(1, static_cast<std::uint16_t>(token))), 0);
    if (token == 20) {
      const std::vector<std::string> got = take_lines();
      ASSERT_GE(got.size(), 2u);
      EXPECT_EQ(got[0], "[host] Guest needs H.264: restarting the stream\n");
      EXPECT_EQ(got[1], "@stream w=1920 h=1080 fps=60\n");
      EXPECT_FALSE(session->room().pipeline->params.hevc);
    }
  }
  // Token 50 has a valid key, yet the full room answers 2 straight away and the owner is not
  // asked.
  ASSERT_EQ(hello(50, at(1, 50)), 2);
  EXPECT_EQ(session->room().guests.size(), 4u);
}

// The decision compares the guest with what the encoder really gives, not with what the first
// guest asked for. If HEVC was refused the stream is H.264 already, and a restart would interrupt
// it for nothing.
TEST_F(SessionTest, CodecRestartComparesWithWhatTheStreamFellBackTo) {
  struct Case {
    const char* name;
    std::uint8_t first, guest;  // Hello flags
    bool hevc, full444;         // what the encoder gave
    const char* restart;        // the line, or nothing
  };
  const std::uint8_t hevc = proto::HELLO_HEVC, full = proto::HELLO_HEVC | proto::HELLO_FULL444;
  const Case cases[] = {
      {"HEVC refused, H.264 guest", hevc, 0, false, false, nullptr},
      {"4:4:4 refused, 4:2:0 guest", full, hevc, true, false, nullptr},
      {"4:4:4 refused, H.264 guest", full, 0, true, false, "[host] Guest needs H.264: restarting the stream\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands for an encoder that settles on less than was asked, by storing what it gives into the
    // shared state.
    bodies.video = [c](std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared> shared, stream::StreamParams) {
      shared->hevc.store(c.hevc);
      shared->full444.store(c.full444);
      while (!shared->stop.load()) std::this_thread::sleep_for(1ms);
    };
    start();
    ASSERT_EQ(hello(10, at(1, 1000), KEY_A, c.first), 0);
    // Valid up to the guest's admission: a restart may replace the pipeline that this refers to.
    // The wait that follows is needed because the video body stores its values on its own thread.
    const stream::Shared& shared = *session->room().pipeline->shared;
    while (shared.hevc.load() != c.hevc || shared.full444.load() != c.full444) std::this_thread::yield();
    ASSERT_EQ(hello(20, at(1, 2000), KEY_A, c.guest), 3);
    command("accept 20");
    take_lines();
    ASSERT_EQ(hello(20, at(1, 2000), KEY_A, c.guest), 0);
    const std::vector<std::string> got = take_lines();
    const bool restarted = std::find_if(got.begin(), got.end(), [](const std::string& line) {
                             return line.find("restarting the stream") != std::string::npos;
                           }) != got.end();
    EXPECT_EQ(restarted, c.restart != nullptr);
    if (c.restart) {
      EXPECT_EQ(got[0], c.restart);
    }
    // Ends this case's session and its threads before `bodies` changes and the next one is built.
    session.reset();
  }
}

TEST_F(SessionTest, ACopiedHelloNeitherTakesTheDevicesPlaceNorLocksItOut) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  // Fixed, so that the copy and the player's own repeat are the same datagram.
  const proto::NonceBytes nonce{20, 1};
  ASSERT_EQ(hello(20, at(1, 2000), KEY_A, 0, nonce), 3);
  command("accept 20");
  // A bystander's copy of the waiting player's Hello reaches the host first.
  ASSERT_EQ(hello(20, at(1, 6666), KEY_A, 0, nonce), 0);
  ASSERT_EQ(session->room().guests.size(), 2u);
  EXPECT_EQ(hello(20, at(1, 2000), KEY_A, 0, nonce), 0) << "the player repeating its Hello gets the same Config";
  // A sealed packet proves the session key, which a copied Hello does not. That is what moves the
  // guest from port 6666 to the player's port 2000.
  sealed(at(1, 2000), proto::PacketKind::Ping, std::vector<std::uint8_t>(8, 0), 1);
  EXPECT_EQ(session->room().guests[1].peer, at(1, 2000)) << "the guest is where its authentic packets come from";

  // The copy, repeated, neither answers nor keeps the guest alive once the player is silent.
  const std::size_t sent = port.sent.size();
  // Six seconds without a packet from the player pass the 5 s limit, while the pings keep the
  // owner in the room.
  for (int i = 0; i < 6; ++i) {
    clock.at += 1s;
    sealed(at(1, 1000), proto::PacketKind::Ping, std::vector<std::uint8_t>(8, 0), 10 + i);
    EXPECT_EQ(hello(20, at(1, 6666), KEY_A, 0, nonce), -1);
  }
  EXPECT_EQ(port.sent.size(), sent);
  EXPECT_TRUE(printed("@left token=20\n"));
  EXPECT_EQ(session->room().guests.size(), 1u);
}

// A valid key is not enough to take over a token that is present with a different key: the owner
// decides, and the guest already there stays until the new one is admitted.
TEST_F(SessionTest, AnotherKeyForAPresentTokenMustAskTheOwner) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  // The running session notices the changed file: a Hello with the new key is proved at once,
  // though it has to wait.
  pair_keys({{10, KEY_B}});
  take_lines();
  EXPECT_EQ(hello(10, at(1, 3000), KEY_B), 3);
  ASSERT_EQ(session->room().guests.size(), 1u);
  command("accept 10");
  EXPECT_EQ(hello(10, at(1, 3000), KEY_B), 0);
  EXPECT_TRUE(printed("[host] Guest (127.0.0.1) left (reconnecting)\n"));
  ASSERT_EQ(session->room().guests.size(), 1u);
  EXPECT_EQ(session->room().guests[0].peer, at(1, 3000));
}

TEST_F(SessionTest, StoppedStreamEmptiesTheRoom) {
  bodies.video = [](std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared> shared, stream::StreamParams) {
    // Sets the flag from inside the pipeline, as a stream that ends by itself would. The next turn
    // finds it and removes the guests.
    shared->stop.store(true);
  };
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  take_lines();
  while (session->room().pipeline && !session->room().pipeline->shared->stop.load()) std::this_thread::yield();
  session->turn();
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"[host] Guest (127.0.0.1) left (the stream stopped)\n",
                                                    "@left token=10\n", "@ended\n"}));
}

// Taking a permission away also lets go of what the guest was holding, or a key or button would
// stay down with nobody able to release it. The second command releases keys only, as the mouse
// was already off.
TEST_F(SessionTest, PermissionChangesReleaseWhatWasHeld) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  take_lines();
  platform.log.clear();
  command("perm 10 m 0");
  command("kbm 10 0");
  command("perm 10 p 0");
  // No guest has token 99, so this leaves neither a log entry nor a line.
  command("perm 99 p 0");
  // Without a value the command turned both keyboard and mouse on here, after they had been off.
  command("kbm 10");
  EXPECT_EQ(platform.log, (std::vector<std::string>{"release buttons", "release keys", "unplug pads"}));
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"@perm token=10 kb=1 mouse=0 pad=1\n", "@perm token=10 kb=0 mouse=0 pad=1\n",
                                                    "@perm token=10 kb=0 mouse=0 pad=0\n", "@perm token=10 kb=1 mouse=1 pad=0\n"}));
  platform.clipboard = "hello";
  // The clipboard goes to guests with the keyboard permission. With none left the change still
  // gets its id and its line, but players=0.
  command("kbm 10 0");
  session->handle(Command{Command::ClipboardChanged{}});
  EXPECT_EQ(take_lines().back(), "@clip sent id=1 bytes=5 players=0\n");
}

TEST_F(SessionTest, SealedPacketsNeedAFreshCounterAndTheirPermission) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  ASSERT_EQ(hello(20, at(1, 2000)), 3);
  command("accept 20");
  ASSERT_EQ(hello(20, at(1, 2000)), 0);  // not the first: no next-screen right, no keyboard or mouse
  stream::Shared& shared = *session->room().pipeline->shared;
  // Refers into the guest list, so no guest may join or leave while it is used.
  const Guest& owner = session->room().guests[0];
  // Cleared so that a keyframe seen later comes from the packets sent below.
  shared.keyframe.store(false);
  take_lines();
  platform.log.clear();

  // The replay guard: only a counter above the last accepted one counts, even as a sign of life.
  clock.at += 2s;
  sealed(at(1, 1000), proto::PacketKind::KeyframeRequest, {}, 5);
  // Reads and clears in one step, ready for the check that the repeated counters set nothing.
  EXPECT_TRUE(shared.keyframe.exchange(false));
  const Time heard = owner.last_heard;
  EXPECT_EQ(heard, clock.at);
  clock.at += 2s;
  for (std::uint64_t counter : {5, 4}) {
    SCOPED_TRACE(counter);
    sealed(at(1, 1000), proto::PacketKind::KeyframeRequest, {}, counter);
    EXPECT_FALSE(shared.keyframe.load());
    EXPECT_EQ(owner.last_heard, heard);
  }
  sealed(at(1, 1000), static_cast<proto::PacketKind>(16), {}, 6);
  EXPECT_EQ(owner.last_heard, clock.at) << "a kind without an action still keeps the guest alive";

  // Pads: 14 bytes of state and the pad permission.
  sealed(at(1, 1000), proto::PacketKind::Pad, std::vector<std::uint8_t>(14, 0), 7);
  // One byte short, so it must not reach the pads; the log below shows a single "pad 0".
  sealed(at(1, 1000), proto::PacketKind::Pad, std::vector<std::uint8_t>(13, 0), 8);
  command("perm 10 p 0");
  sealed(at(1, 1000), proto::PacketKind::Pad, std::vector<std::uint8_t>(14, 0), 9);
  // The batch is delivered with both permissions off instead of being dropped, so the input side
  // has to obey the two flags.
  sealed(at(1, 2000), proto::PacketKind::Input, {0, 0, 0, 0}, 1);
  EXPECT_EQ(platform.log, (std::vector<std::string>{"pad 0", "unplug pads", "input 4 kb=0 mouse=0"}));

  // The next screen: only for a guest admitted with the right; the kbm command does not grant it.
  sealed(at(1, 2000), proto::PacketKind::NextScreen, {}, 2);
  command("kbm 20 1");
  sealed(at(1, 2000), proto::PacketKind::NextScreen, {}, 3);
  EXPECT_EQ(shared.next_screen.load(), 0);
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"@perm token=10 kb=1 mouse=1 pad=0\n",
                                                    "@perm token=20 kb=1 mouse=1 pad=1\n"}));
  // A granted request sets three things: the screen number goes up, the capture is told to change
  // its target, and a keyframe is asked for.
  sealed(at(1, 1000), proto::PacketKind::NextScreen, {}, 10);
  EXPECT_EQ(shared.next_screen.load(), 1);
  EXPECT_TRUE(shared.retarget.load());
  EXPECT_TRUE(shared.keyframe.load());
  EXPECT_EQ(take_lines(), std::vector<std::string>{"[host] Guest asked for the next screen\n"});
}

// A PairRequest whose message is no group element, and one with a fresh element that no
// Hello follows: neither tests a PIN.
std::vector<std::uint8_t> junk_request(std::uint64_t token, bool valid_element) {
  proto::PairRequest request;
  request.token = token;
  if (valid_element) {
    const crypto::Spake2 side_a(crypto::Spake2::Side::A, std::vector<std::uint8_t>{'0'}, proto::PLAYER_IDENTITY,
                                proto::HOST_IDENTITY);
    request.message.assign(side_a.message().begin(), side_a.message().end());
  } else {
    request.message.assign(33, 0);
    request.message[0] = 'A';
  }
  return request.encode();
}

// Measures the guessing rate in simulated time. At most 16.5 guesses a minute means at most 82 in
// the five minutes, and the PIN is renewed after each eighth wrong one.
TEST_F(SessionTest, PinGuessesStayTooSlowToFindThePin) {
  start();
  // A guesser pairs with a wrong PIN and tries the key in a Hello, as fast as the host answers,
  // for five minutes.
  int guesses = 0;
  const Time begin = clock.at;
  std::optional<crypto::Spake2> side_a;
  while (clock.at - begin < 5min) {
    // Picks a PIN that is surely not the current one. It is read anew for each exchange because
    // the host changes its PIN during the loop.
    if (!side_a) side_a.emplace(player_side(session->identity().pin == 100000 ? 100001 : 100000));
    const int status = pin_pairing(77, *side_a, at(1, 77));
    if (status != -1) {
      EXPECT_EQ(status, 1);
      ++guesses;
      side_a.reset();
    }
    // An unanswered request is sent again after half a second with the same exchange, as no guess
    // has been used up; after an answer the next guess follows almost at once.
    clock.at += status == -1 ? 500ms : 10ms;
  }
  const auto renewals = std::count(lines.begin(), lines.end(), "[host] too many wrong PIN attempts: new PIN issued\n");
  EXPECT_EQ(renewals, guesses / 8);
  const double per_minute = guesses / 5.0;
  // With renewed PINs each guess hits with a chance of 1 in 900000, so 900000 guesses are needed
  // on average. At 16.5 a minute that is about 37.9 days.
  const double expected_days = 900000.0 / per_minute / 60 / 24;
  EXPECT_LE(per_minute, 16.5);
  EXPECT_GE(expected_days, 37.0) << per_minute << " guesses a minute";
}

// Requests that test no PIN must not use up the limit on guesses. Otherwise a stream of them would
// shut the owner out or force new PINs.
TEST_F(SessionTest, JunkPairRequestsNeverKeepTheOwnerFromPairing) {
  start();
  // Junk from elsewhere at 20 requests a second for ten seconds; the owner pairs in its midst.
  const std::vector<std::uint8_t> junk[] = {junk_request(1000, false), junk_request(1001, true)};
  for (int i = 0; i < 200; ++i) {
    deliver(junk[i % 2], at(9, static_cast<std::uint16_t>(i)));
    clock.at += 50ms;
    if (i == 150) {
      crypto::Spake2 owner = player_side(session->identity().pin);
      ASSERT_EQ(pin_pairing(88, owner, at(1, 88)), 0) << "paired and admitted at once";
      EXPECT_TRUE(printed("[host] paired new device 127.0.0.1:88\n"));
    }
  }
  EXPECT_FALSE(printed("[host] too many wrong PIN attempts: new PIN issued\n"));
}

// Pairing by PIN overrides the stored key of a token, while a failed attempt leaves the stored key
// as it was.
TEST_F(SessionTest, ADeviceThatLostItsKeyPairsAgainAndItsNewKeyReplacesTheOld) {
  start();
  // Token 10 is in paired.txt with KEY_A; its player has lost that key and pairs by PIN again.
  crypto::Spake2 again = player_side(session->identity().pin);
  ASSERT_EQ(pin_pairing(10, again, at(1, 10)), 0) << "the new key proves the Hello";
  EXPECT_TRUE(printed("[host] paired new device 127.0.0.1:10\n"));
  const proto::KeyMap stored = proto::load_keys("paired.txt");
  ASSERT_TRUE(stored.contains(10));
  EXPECT_NE(stored.at(10), KEY_A);
  EXPECT_EQ(stored.size(), 5u) << "the other pairings stay";
  // A wrong PIN for a paired token is a guess like any other, and the stored key still works.
  crypto::Spake2 wrong = player_side(session->identity().pin == 100000 ? 100001 : 100000);
  EXPECT_EQ(pin_pairing(20, wrong, at(1, 20)), 1);
  EXPECT_EQ(hello(20, at(1, 21)), 3) << "proved, and asks the owner as a second device";
}

TEST_F(SessionTest, StatisticsAndShareReachTheRunningPipeline) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  stream::Shared& shared = *session->room().pipeline->shared;
  shared.frames.store(60);
  // 2,500,000 bytes in one second are 20,000,000 bits, printed as 20.0.
  shared.bytes.store(2'500'000);
  clock.at += 1s;
  // Reads `lines` directly, because take_lines() would throw the statistics line away.
  lines.clear();
  session->turn();
  EXPECT_EQ(lines, std::vector<std::string>{"@hstats fps=60 mbps=20.0\n"});
  EXPECT_EQ(shared.frames.load(), 0u);
  EXPECT_FALSE(shared.fec_default.load());
  // The number is the window and may be negative. The rest of the line is the program's name,
  // spaces included.
  command("share -77 My Game.exe");
  EXPECT_TRUE(shared.retarget.load());
  EXPECT_EQ(shared.target.exe, "My Game.exe");
  EXPECT_EQ(shared.target.window, -77);
  EXPECT_EQ(lines.back(), "[host] sharing My Game.exe\n");
}

TEST_F(SessionTest, RemoteHellosNeverUseLocalKeys) {
  start();
  EXPECT_EQ(hello(10, at(2, 1000)), 1) << "paired.txt does not prove a Hello through the relay";
  EXPECT_TRUE(session->room().guests.empty());
}

TEST_F(SessionTest, EmptyNamesBecomeTheAddress) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000), KEY_A, 0, std::nullopt, " \x01\x02 "), 0);
  EXPECT_TRUE(printed("@guest token=10 ip=127.0.0.1 kbm=1 kb=1 mouse=1 pad=1 owner=1 net=0 name=127.0.0.1\n"));
}

// Fills the room with four guests first, so that what happens to a fifth depends on the kind of
// key it brings.
TEST_F(SessionTest, CloudKeysAdmitTheOwnersDeviceBeyondFourAndAtMostEightRoomsStayOpen) {
  start();
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  for (const std::uint64_t token : {20, 30, 40}) {
    const os::Ipv4 from = at(1, static_cast<std::uint16_t>(token * 100));
    ASSERT_EQ(hello(token, from), 3);
    command(fmt::format("accept {}", token));
    ASSERT_EQ(hello(token, from), 0);
  }
  take_lines();
  const Key own = cloud('1', "1", "alice");
  EXPECT_EQ(take_lines(), std::vector<std::string>{"[host] alice (your account) is connecting through the relay\n"});
  EXPECT_EQ(hello(60, at(1, 6000), own), 1) << "a cloud key proves only remote Hellos";
  // The fifth guest gets in without a request because the key belongs to the owner's account. Its
  // name comes from the cloud command, not from the Hello.
  EXPECT_EQ(hello(60, at(2, 6000), own, 0, std::nullopt, "whatever"), 0);
  const std::vector<std::string> joined = take_lines();
  EXPECT_EQ(std::count_if(joined.begin(), joined.end(), [](const std::string& l) { return l.starts_with("@request"); }), 0);
  EXPECT_TRUE(std::find(joined.begin(), joined.end(),
                        "@guest token=60 ip=127.0.0.2 kbm=1 kb=1 mouse=1 pad=1 owner=0 net=1 name=alice (you)\n") !=
              joined.end());

  const Key friend_key = cloud('2', "0", "bob");
  EXPECT_EQ(hello(70, at(2, 7000), friend_key), 2) << "a friend counts against the four";

  take_lines();
  // The key and the room are separate: a relay failure is reported but does not withdraw the key.
  room_fails = true;
  const Key kept = cloud('3', "1", "carol");
  EXPECT_EQ(take_lines(), std::vector<std::string>{
                              "[host] relay room failed: the relay server 127.0.0.1:9 did not answer (is UDP 47820 open?)\n"});
  EXPECT_EQ(hello(80, at(2, 8000), kept), 0) << "the key stays when its room fails";

  room_fails = false;
  // Six more rooms. With those of alice and bob that makes eight; carol's failed one does not
  // count.
  for (char digit = '4'; digit <= '9'; ++digit) (void)cloud(digit, "0", "x");
  ASSERT_EQ(rooms.size(), 8u);
  EXPECT_FALSE(rooms[0]->load());
  (void)cloud('5', "0", "y");
  EXPECT_TRUE(rooms[0]->load()) << "the ninth room closes the first";
  EXPECT_FALSE(rooms[1]->load());

  // Moves the clock to exactly the age at which alice's key stops working.
  clock.at += 600s;
  (void)cloud('6', "0", "z");
  EXPECT_EQ(hello(90, at(2, 9000), own), 1) << "cloud keys last 600 s";
}

// Neither Hello names a way to fit the screen. From a friend that leaves the mode alone, from the
// owner's own device it means switching to the size requested.
TEST_F(SessionTest, TheOwnersCloudDeviceChoosesTheScreenAndMeansMatchWhenItNamesNothing) {
  platform.display = Platform::Display{"\\\\.\\DISPLAY1", {2560, 1440, 60, 32}};
  platform.mode_list = {{1920, 1080, 60, 32}, {2560, 1440, 60, 32}};
  start();
  const Key friend_key = cloud('2', "0", "bob");
  ASSERT_EQ(hello(70, at(2, 7000), friend_key), 3);
  command("accept 70");
  ASSERT_EQ(hello(70, at(2, 7000), friend_key), 0);
  EXPECT_EQ(platform.log, std::vector<std::string>{}) << "a friend's stream follows the settings";
  // Empties the room, because the mode is chosen when a stream starts and the next guest must
  // start a new one.
  sealed(at(2, 7000), proto::PacketKind::Bye, {}, 1);
  ASSERT_TRUE(session->room().guests.empty());
  platform.log.clear();

  const Key own = cloud('1', "1", "alice");
  ASSERT_EQ(hello(60, at(2, 6000), own), 0);
  EXPECT_EQ(platform.log, (std::vector<std::string>{"switch \\\\.\\DISPLAY1 1920x1080@60", "pause 1200"}));
}

}  // namespace
}  // namespace zepa::host

namespace zepa::host {
namespace {

// While a link is being made, further requests start no second thread and print nothing. A result,
// good or bad, ends that state, and a good one becomes the link even after "off".
TEST_F(SessionTest, OneLinkThreadAtATimeAndItsResultReplacesTheLink) {
  start();
  command("link on");
  command("link new");
  EXPECT_EQ(link_threads, 1);
  EXPECT_EQ(take_lines(), std::vector<std::string>{"@link state=starting\n"});
  session->handle(Command{Command::LinkResult{std::nullopt, "port 47812 is in use"}});
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"[host] internet link failed: port 47812 is in use\n",
                                                    "@link error=port 47812 is in use\n"}));
  command("link on");
  EXPECT_EQ(link_threads, 2) << "a result ends the busy time";
  command("link off");
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"@link state=starting\n", "@link state=off\n"}));
  // A result that comes after "off" is still the new link.
  link_result("secret", std::nullopt, "https://a-b.trycloudflare.com");
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"[host] internet link: https://a-b.trycloudflare.com\n",
                                                    "@link url=https://a-b.trycloudflare.com/#k=secret\n"}));
  ASSERT_TRUE(session->current_link());
  link_result("other");
  EXPECT_EQ(take_lines().front(), "[host] internet link: \n") << "no tunnel: the text is empty";
}

// Remote pairing uses the link's secret as the password and local pairing the PIN, so neither
// opens the other way in. Closing the link removes its guests and its keys but leaves local guests
// alone.
TEST_F(SessionTest, RemotePairingNeedsTheLinksSecretAndItsGuestsLeaveWithTheLink) {
  start();
  crypto::Spake2 early = player_side("secret");
  EXPECT_EQ(pin_pairing(70, early, at(2, 700)), -1) << "without a link the request is dropped";
  link_result("secret");
  // Nine attempts, one more than the eight that would renew the PIN if these were counted as wrong
  // PINs.
  for (int i = 0; i < 9; ++i) {
    crypto::Spake2 guess = player_side(fmt::format("{:06}", 123456));
    EXPECT_EQ(pin_pairing(60, guess, at(2, 600)), 1) << "the PIN never pairs through the link";
  }
  EXPECT_FALSE(printed("[host] too many wrong PIN attempts: new PIN issued\n")) << "the PIN's counters stay";
  ASSERT_EQ(hello(10, at(1, 1000)), 0);
  crypto::Spake2 side = player_side("secret");
  ASSERT_EQ(pin_pairing(70, side, at(2, 700)), 3) << "remote guests wait for the owner";
  command("accept 70");
  ASSERT_EQ(hello(70, at(2, 700), pending_key_), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[host] device 70 paired through the link\n"), 1);
  EXPECT_TRUE(printed("@guest token=70 ip=127.0.0.2 kbm=0 kb=0 mouse=0 pad=1 owner=0 net=1 name=Guest\n"));
  // Kept to try again after the link is closed, when the same key has to fail.
  const Key link_key = pending_key_;
  take_lines();
  command("link off");
  EXPECT_TRUE(printed("[host] Guest (127.0.0.2) left (the link was closed)\n"));
  ASSERT_EQ(session->room().guests.size(), 1u) << "the local guest stays";
  EXPECT_EQ(hello(70, at(2, 701), link_key), 1) << "the link's keys went with it";
}

// With an invite code the key comes from the code itself, so the guest sends a Hello at once,
// without a pairing exchange.
TEST_F(SessionTest, AnInviteCodesKeyProvesRemoteHellosOnlyWhileItsLinkLasts) {
  start();
  const std::string code = "ABCDEFGHJKMNPQRSTVWXYZ0123";
  const Key code_key = proto::code_key(code);
  link_result(code, "ZEPA-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-23");
  EXPECT_EQ(hello(80, at(1, 800), code_key), 1) << "never for a local Hello";
  ASSERT_EQ(hello(81, at(2, 810), code_key), 3) << "remote guests wait for the owner";
  command("accept 81");
  ASSERT_EQ(hello(81, at(2, 810), code_key), 0);
  // Both Hellos were proved by the code's key, but the pairing is announced once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[host] device 81 paired through the link\n"), 1);
  take_lines();
  // A new link replaces the old one as closing it would: the guest is removed and the code's key
  // no longer proves a Hello.
  link_result("secret");
  EXPECT_TRUE(printed("[host] Guest (127.0.0.2) left (the link changed)\n"));
  EXPECT_TRUE(session->room().guests.empty());
  EXPECT_EQ(hello(81, at(2, 811), code_key), 1);
}

}  // namespace
}  // namespace zepa::host
