/*
 * Checks the path by which a remote player's input becomes system input on the host, and by which
 * rumble travels back. Table tests call translate directly, while the fixture builds raw batches
 * by hand, feeds them to an Injector and compares what a recording sink and a fake pad bus
 * received. The Injector carries state between packets (newest sequence number, held keys, held
 * buttons, plugged pads), so the order of the feeds within a test matters. The last path tests
 * join the client's channel, batching and links to the same Injector, first in one process and
 * then over loopback sockets.
 */
#include "host/input/input.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "client/input/input.hpp"
#include "client/input/pad.hpp"
#include "host/input/sim_input.hpp"
#include "host/stream/stream.hpp"
#include "proto/link.hpp"
#include "proto/socket.hpp"
#include "support/temp_dir.hpp"

namespace zepa::host::input {
namespace {

using Type = SystemInput::Type;

// Picture, frame and screen share one size with the origin at 0,0, so absolute coordinates scale
// straight to screen pixels: 65535 across becomes pixel 1919.
stream::Mapping full_hd() {
  stream::Mapping mapping;
  mapping.frame_width = 1920;
  mapping.frame_height = 1080;
  mapping.picture_right = mapping.screen_right = 1920;
  mapping.picture_bottom = mapping.screen_bottom = 1080;
  mapping.valid = true;
  return mapping;
}

struct Record {
  std::uint32_t seq;
  proto::InputEvent event;
};

// Builds the wire form by hand, not with the production encoder: one count byte, then 13 bytes a
// record (sequence 4, kind 1, a 4, b 4). The count is cast to one byte, so a list must stay below
// 256 records to be described correctly.
std::vector<std::uint8_t> batch(const std::vector<Record>& records) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(records.size())};
  auto put = [&](std::uint32_t v) {
    // Least significant byte first: 0x0102 goes out as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (const Record& r : records) {
    put(r.seq);
    out.push_back(r.event.kind);
    put(static_cast<std::uint32_t>(r.event.a));
    put(static_cast<std::uint32_t>(r.event.b));
  }
  return out;
}

// KEY_SCANCODE is part of each expected key record, so callers pass just the up and extended
// flags.
SystemInput key_input(std::uint16_t scan, std::uint32_t flags) {
  SystemInput input;
  input.type = Type::Keyboard;
  input.scan = scan;
  input.flags = KEY_SCANCODE | flags;
  return input;
}

// The type is left at SystemInput's default, so comparisons with translated mouse events also rely
// on that default being the mouse type.
SystemInput mouse_input(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0, std::uint32_t data = 0) {
  SystemInput input;
  input.flags = flags;
  input.dx = dx;
  input.dy = dy;
  input.mouse_data = data;
  return input;
}

// For keys, b is a pair of bits: bit 0 means down and bit 1 extended, so 3 is an extended press
// and 2 its release. For buttons any nonzero b counts as down, as the case with 7 shows. Absolute
// positions go to a screen pixel first, are then taken relative to the desktop's left and top, and
// are scaled by 65535 over size minus one. With the desktop starting at -1920, screen x 0 is 1920
// pixels in, giving 1920 * 65535 / 3839. A desktop one pixel wide would divide by zero, so the
// divisor stays at least one.
TEST(InputTranslate, EventsBecomeTheSystemsRecords) {
  const struct {
    const char* name;
    proto::InputEvent event;
    Desktop desktop;
    std::optional<SystemInput> expected;
  } cases[] = {
      {"key down", {1, 0x1E, 1}, {}, key_input(0x1E, 0)},
      {"key up", {1, 0x1E, 0}, {}, key_input(0x1E, KEY_UP)},
      {"extended down", {1, 0x4B, 3}, {}, key_input(0x4B, KEY_EXTENDED)},
      {"extended up", {1, 0x4B, 2}, {}, key_input(0x4B, KEY_EXTENDED | KEY_UP)},
      {"scan keeps its low 16 bits", {1, 0x7001E, 1}, {}, key_input(0x1E, 0)},
      {"absolute far corner", {2, 65535, 65535}, {0, 0, 1920, 1080},
       mouse_input(0xC001, 1919 * 65535 / 1919, 1079 * 65535 / 1079)},
      {"absolute on a desktop left of the origin", {2, 0, 32768}, {-1920, 0, 3840, 1080},
       mouse_input(0xC001, 1920 * 65535 / 3839, 540 * 65535 / 1079)},
      {"tiny desktop divides by one", {2, 65535, 0}, {0, 0, 1, 1}, mouse_input(0xC001, 1919 * 65535, 0)},
      {"left down", {3, 0, 1}, {}, mouse_input(MOUSE_LEFT_DOWN)},
      {"left up", {3, 0, 0}, {}, mouse_input(MOUSE_LEFT_UP)},
      {"right down", {3, 1, 7}, {}, mouse_input(MOUSE_RIGHT_DOWN)},
      {"middle up", {3, 2, 0}, {}, mouse_input(MOUSE_MIDDLE_UP)},
      {"X1 down", {3, 3, 1}, {}, mouse_input(MOUSE_X_DOWN, 0, 0, XBUTTON_1)},
      {"X2 up", {3, 4, 0}, {}, mouse_input(MOUSE_X_UP, 0, 0, XBUTTON_2)},
      {"button 5", {3, 5, 1}, {}, std::nullopt},
      {"negative button", {3, -1, 1}, {}, std::nullopt},
      {"wheel", {4, -240, 0}, {}, mouse_input(MOUSE_WHEEL, 0, 0, static_cast<std::uint32_t>(-240))},
      {"horizontal wheel", {4, 120, 1}, {}, mouse_input(MOUSE_HWHEEL, 0, 0, 120)},
      {"relative", {5, -3, 9}, {}, mouse_input(MOUSE_MOVE, -3, 9)},
      {"unknown kind", {9, 1, 1}, {}, std::nullopt},
      {"next screen is local only", {100, 0, 0}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate(c.event, full_hd(), c.desktop), c.expected);
  }
}

// A default Mapping has no valid picture to scale into, so even a usable desktop gives no record.
TEST(InputTranslate, AbsoluteWithoutAMappingGivesNothing) {
  EXPECT_EQ(translate({2, 100, 100}, stream::Mapping{}, {0, 0, 1920, 1080}), std::nullopt);
}

// Each test gets a fresh injector with nothing held and no sequence seen. The sink and bus are
// declared before the injector because it is built on them and, members being destroyed in reverse
// order, they must outlive it.
class InjectorTest : public ::testing::Test {
 protected:
  void feed(const std::vector<std::uint8_t>& payload, bool keyboard = true, bool mouse = true) {
    injector.handle_input_packet(payload, mapping, keyboard, mouse);
  }
  // Collects the scan field of each recorded input, mouse ones included, so it suits tests whose
  // expected output is keys alone.
  std::vector<std::uint16_t> injected_scans() const {
    std::vector<std::uint16_t> out;
    for (const SystemInput& input : sink.sent()) out.push_back(input.scan);
    return out;
  }

  RecordingSink sink;
  FakePadBus bus;
  Injector injector{sink, bus};
  stream::Mapping mapping = full_hd();
};

// Sequence numbers come from the Batcher here, one per event starting at 1, so ten events end at
// 10. Feeding the second batch again adds nothing, since its records are no newer than the last
// one handled.
TEST_F(InjectorTest, RapidEventsFromThePlayerAreInjectedOnce) {
  client::Batcher batcher;
  std::vector<proto::InputEvent> events;
  for (int i = 0; i < 10; ++i) events.push_back({1, 10 + i, 1});
  const auto first = batcher.add(std::span(events).first(8));
  feed({first.begin(), first.end()});
  const auto second = batcher.add(std::span(events).subspan(8));
  feed({second.begin(), second.end()});
  feed({second.begin(), second.end()});  // a duplicate datagram
  EXPECT_EQ(injected_scans(), (std::vector<std::uint16_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(injector.last_seq(), 10u);
}

// The refused key still uses up sequence 1. When the same records return with the keyboard
// allowed, 1 and 2 count as already handled and just record 3 is injected; otherwise a key pressed
// while input was refused would appear later.
TEST_F(InjectorTest, KeysWithoutKeyboardPermissionAdvanceButAreNeverReplayed) {
  feed(batch({{1, {1, 30, 1}}, {2, {3, 0, 1}}}), false, true);
  ASSERT_EQ(sink.sent().size(), 1u);
  EXPECT_EQ(sink.sent()[0], mouse_input(MOUSE_LEFT_DOWN));
  feed(batch({{1, {1, 30, 1}}, {2, {3, 0, 1}}, {3, {1, 31, 1}}}), true, true);
  ASSERT_EQ(sink.sent().size(), 2u);
  EXPECT_EQ(sink.sent()[1], key_input(31, 0));
  EXPECT_TRUE(injector.buttons()[0]);
}

// The refused button press must not be marked as held either, or a later release_buttons would
// send an up for a button that never went down.
TEST_F(InjectorTest, MouseWithoutMousePermissionIsSkipped) {
  feed(batch({{1, {2, 100, 100}}, {2, {3, 1, 1}}, {3, {1, 30, 1}}}), true, false);
  EXPECT_EQ(sink.sent(), std::vector{key_input(30, 0)});
  EXPECT_FALSE(injector.buttons()[1]);
}

// With both permissions off the newest number is the highest in the batch, not the last one read:
// 5, 9, 7 leaves 9. In the final batch 8 and 9 are therefore old, and 10 alone gets through with
// scan 33.
TEST_F(InjectorTest, NoPermissionOnlyRemembersTheNewestSequence) {
  feed(batch({{5, {1, 30, 1}}, {9, {1, 31, 1}}, {7, {1, 32, 1}}}), false, false);
  EXPECT_EQ(injector.last_seq(), 9u);
  // An older batch never moves it back.
  feed(batch({{2, {1, 30, 1}}}), false, false);
  EXPECT_EQ(injector.last_seq(), 9u);
  feed(batch({{8, {1, 30, 1}}, {9, {1, 31, 1}}, {10, {1, 33, 1}}}), true, true);
  EXPECT_EQ(injected_scans(), std::vector<std::uint16_t>{33});
  EXPECT_TRUE(sink.sent().size() == 1);
}

// A repeated down is injected again, as key repeat needs, but is held once, so a single up empties
// the list.
TEST_F(InjectorTest, HeldKeysHaveNoDuplicatesAndUpsInjectAll) {
  feed(batch({{1, {1, 30, 1}}, {2, {1, 30, 1}}}));
  EXPECT_EQ(injector.held_keys().size(), 1u);
  feed(batch({{3, {1, 30, 0}}}));
  EXPECT_TRUE(injector.held_keys().empty());
  EXPECT_EQ(sink.sent(), (std::vector{key_input(30, 0), key_input(30, 0), key_input(30, KEY_UP)}));
}

// Held keys are compared after the scan is cut to 16 bits. The eight values 0x1E, 0x1001E, 0x2001E
// and so on all become 0x1E; stored uncut, they would fill the list with entries for one key. The
// release uses yet another upper half, 0xFFFF001E, and still finds the entry.
TEST_F(InjectorTest, ScanCodesDifferingOnlyInHighBitsAreOneHeldKey) {
  std::vector<Record> records;
  for (std::uint32_t i = 0; i < 8; ++i) records.push_back({i + 1, {1, static_cast<std::int32_t>(0x1E + (i << 16)), 1}});
  feed(batch(records));
  ASSERT_EQ(injector.held_keys().size(), 1u);
  EXPECT_EQ(injector.held_keys()[0], (std::pair<std::uint16_t, std::uint8_t>{0x1E, 0}));
  feed(batch({{9, {1, static_cast<std::int32_t>(0xFFFF001E), 0}}}));
  EXPECT_TRUE(injector.held_keys().empty());
}

// X2 goes down and up within the batch, so no release is due for it. The rest come back as ups,
// keys in the order they were pressed and the extended flag kept on 0x1D. Releasing clears the
// held state, which is why the second round sends nothing.
TEST_F(InjectorTest, LeavingReleasesShiftAndTheLeftButton) {
  feed(batch({{1, {1, 0x2A, 1}}, {2, {1, 0x1D, 3}}, {3, {3, 0, 1}}, {4, {3, 4, 1}}, {5, {3, 4, 0}}}));
  // Drops the presses so that the comparison below sees the releases alone.
  sink.clear();
  injector.release_keys();
  injector.release_buttons(mapping);
  EXPECT_EQ(sink.sent(), (std::vector{key_input(0x2A, KEY_UP), key_input(0x1D, KEY_EXTENDED | KEY_UP),
                                      mouse_input(MOUSE_LEFT_UP)}));
  sink.clear();
  injector.release_keys();
  injector.release_buttons(mapping);
  EXPECT_TRUE(sink.sent().empty());
}

// Keys and buttons are released separately, so taking away one permission does not let go of what
// the other still holds.
TEST_F(InjectorTest, LosingOnlyTheKeyboardKeepsButtonsHeld) {
  feed(batch({{1, {1, 0x2A, 1}}, {2, {3, 1, 1}}}));
  sink.clear();
  injector.release_keys();
  EXPECT_EQ(sink.sent(), std::vector{key_input(0x2A, KEY_UP)});
  EXPECT_TRUE(injector.buttons()[1]);
}

// The button number is used as an index into five entries, so -1, 5 and INT32_MIN have to be
// refused before the lookup. The records still count as handled, which leaves the sequence at 4.
TEST_F(InjectorTest, HostileRecordsInjectNothingAndStayInBounds) {
  feed(batch({{1, {3, -1, 1}}, {2, {3, 5, 1}}, {3, {3, INT32_MIN, 1}}, {4, {200, 1, 1}}}));
  EXPECT_TRUE(sink.sent().empty());
  EXPECT_EQ(injector.buttons(), (std::array<bool, 5>{}));
  EXPECT_EQ(injector.last_seq(), 4u);
}

// The count byte is a claim, and the bytes present set the limit. Two records take 27 bytes; cut
// to 26, there are 25 after the count, which is one whole record of 13 and 12 bytes left over. The
// first record is injected and the remainder ignored, whatever the count says.
TEST_F(InjectorTest, TruncatedAndOvercountedBatchesReadOnlyWholeRecords) {
  auto payload = batch({{1, {1, 30, 1}}, {2, {1, 31, 1}}});
  payload[0] = 8;                               // more than present
  payload.resize(payload.size() - 1);           // the second record cut short
  feed(payload);
  EXPECT_EQ(injected_scans(), std::vector<std::uint16_t>{30});
  // An empty payload has no count byte to read, and a count of zero has no records after it.
  feed({});
  feed({0});
  feed(std::vector<std::uint8_t>(13, 1));       // one byte short of a record
  EXPECT_EQ(sink.sent().size(), 1u);
}

// The record gives no input for lack of a mapping, yet its sequence advances, so the move is not
// replayed once a mapping exists.
TEST_F(InjectorTest, AbsoluteMoveWithoutMappingInjectsNothing) {
  mapping = {};
  feed(batch({{1, {2, 30000, 30000}}}));
  EXPECT_TRUE(sink.sent().empty());
  EXPECT_EQ(injector.last_seq(), 1u);
}

struct Sent {
  proto::PacketKind kind;
  std::vector<std::uint8_t> payload;
};

// A connected state carries fixed values, with the sticks at both ends of the signed 16-bit range
// and small values beside them, so swapped fields or lost signs show up in the report. A
// disconnected one keeps the defaults.
proto::PadState pad(std::uint8_t slot, bool connected, std::uint16_t buttons = 0) {
  proto::PadState state;
  state.pad = slot;
  state.connected = connected;
  state.buttons = buttons;
  if (connected) {
    state.left_trigger = 10;
    state.right_trigger = 250;
    state.left_x = -32768;
    state.left_y = 1;
    state.right_x = 32767;
    state.right_y = -2;
  }
  return state;
}

// A pad is plugged by its first connected state, and later states for the slot become reports on
// the same target. Slot 4 is outside the four slots 0 to 3, and a disconnected state for a slot
// that was not plugged has nothing to remove, so neither reaches the bus.
TEST_F(InjectorTest, PadsPlugOnFirstStateFeedReportsAndUnplug) {
  std::vector<Sent> sent;
  const SendPacket send = [&](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
    sent.push_back({kind, {payload.begin(), payload.end()}});
  };
  injector.handle_gamepad(pad(4, true), send);
  injector.handle_gamepad(pad(2, false), send);
  EXPECT_EQ(bus.plug_attempts(), 0u);

  testing::internal::CaptureStdout();
  injector.handle_gamepad(pad(2, true, 0x1000), send);
  // Slots count from 0 on the wire and from 1 in the message, so slot 2 is printed as 3.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[input] virtual Xbox controller 3 connected\n");
  injector.handle_gamepad(pad(2, true, 0x2000), send);
  ASSERT_EQ(bus.targets().size(), 1u);
  const auto reports = bus.targets()[0].reports;
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], (PadReport{0x1000, 10, 250, -32768, 1, 32767, -2}));
  EXPECT_EQ(reports[1].buttons, 0x2000);

  // The 1 is the bus's own number for the first target plugged, not the player's slot. The packet
  // sent back must carry the slot, 2, followed by the two motor strengths. It goes through the
  // send function given with the pad state, so whatever that function captures has to live as long
  // as rumble can arrive.
  ASSERT_TRUE(bus.rumble(1, 200, 7));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, proto::PacketKind::Rumble);
  EXPECT_EQ(sent[0].payload, (std::vector<std::uint8_t>{2, 200, 7}));

  injector.handle_gamepad(pad(2, false), send);
  EXPECT_FALSE(injector.plugged(2));
  EXPECT_FALSE(bus.targets()[0].plugged);
  // Once unplugged, the target takes no more rumble, so the send function is not called for it.
  EXPECT_FALSE(bus.rumble(1, 1, 1));

  testing::internal::CaptureStdout();
  injector.handle_gamepad(pad(0, true), send);
  injector.handle_gamepad(pad(1, true), send);
  (void)testing::internal::GetCapturedStdout();
  injector.unplug_pads();
  for (const auto& target : bus.targets()) EXPECT_FALSE(target.plugged);
}

// The inner scope destroys the injector while the bus is still alive, so the unplugging done on
// destruction can be seen afterwards.
TEST(InjectorPads, DiscardingTheInjectorUnplugsItsPads) {
  RecordingSink sink;
  FakePadBus bus;
  {
    Injector injector(sink, bus);
    testing::internal::CaptureStdout();
    injector.handle_gamepad(pad(0, true), [](proto::PacketKind, std::span<const std::uint8_t>) {});
    (void)testing::internal::GetCapturedStdout();
  }
  ASSERT_EQ(bus.targets().size(), 1u);
  EXPECT_FALSE(bus.targets()[0].plugged);
}

// States arrive for slots 0, 1 and 0, but the first failure marks pads as unavailable for the
// whole injector, not for one slot. That gives one plug attempt and one message in place of one
// per state, and keys go on being injected.
TEST(InjectorPads, MissingDriverIsReportedOnceAndInputKeepsWorking) {
  RecordingSink sink;
  FakePadBus bus(true);
  Injector injector(sink, bus);
  const SendPacket send = [](proto::PacketKind, std::span<const std::uint8_t>) {};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) injector.handle_gamepad(pad(static_cast<std::uint8_t>(i % 2), true), send);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[input] gamepad unavailable (ViGEmBus driver missing?): driver missing\n");
  EXPECT_EQ(bus.plug_attempts(), 1u);
  EXPECT_TRUE(injector.pad_unavailable());
  injector.handle_input_packet(batch({{1, {1, 30, 1}}}), full_hd(), true, true);
  EXPECT_EQ(sink.sent().size(), 1u);
}

// Player and host in one process: the window's events through the input thread's batches into
// the injector, and a virtual pad's rumble back to the player's pad.
TEST(InputPath, PlayerEventsAreInjectedOnceAndRumbleComesBack) {
  RecordingSink sink;
  FakePadBus bus;
  Injector injector(sink, bus);
  const stream::Mapping mapping = full_hd();
  std::mutex mutex;
  int batches = 0;
  client::EventChannel channel;
  // ASSERT_EQ leaves just the callback, not the test, since it returns from the lambda it stands
  // in.
  std::thread input_thread([&] {
    client::input_loop([&](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
      ASSERT_EQ(kind, proto::PacketKind::Input);
      std::lock_guard lock(mutex);
      ++batches;
      injector.handle_input_packet(payload, mapping, true, true);
    }, channel, false);
  });
  for (int i = 0; i < 20; ++i) {
    // Two events per scan code, down on even i and up on odd i: 0 and 1 give 0x10, 18 and 19 give
    // 0x19. Losing, repeating or reordering one breaks the comparison below.
    ASSERT_TRUE(channel.send({1, 0x10 + i / 2, i % 2 == 0 ? 1 : 0}));
    // Yielding now and then lets the input thread take events at different points, so how they are
    // split into batches varies between runs while the result must not.
    if (i % 3 == 0) std::this_thread::yield();
  }
  // Closing lets the loop finish with what is queued, and it has to come before the join. After
  // the join this thread can read the sink and the batch count without the lock.
  channel.close();
  input_thread.join();
  // If a batch adds at most 8 new records, twenty events need three: two would carry 16.
  EXPECT_GE(batches, 3);
  std::vector<SystemInput> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(key_input(static_cast<std::uint16_t>(0x10 + i / 2), i % 2 ? KEY_UP : 0));
  EXPECT_EQ(sink.sent(), expected);
  EXPECT_TRUE(injector.held_keys().empty());

  const os::SystemClock clock;
  client::ScriptedPadSource player_pads(clock);
  testing::internal::CaptureStdout();
  injector.handle_gamepad(pad(1, true), [&](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
    if (kind == proto::PacketKind::Rumble) client::apply_rumble(payload, player_pads);
  });
  (void)testing::internal::GetCapturedStdout();
  ASSERT_TRUE(bus.rumble(1, 128, 255));
  using M = client::ScriptedPadSource::Motors;
  // Motor strengths widen from 8 to 16 bits by multiplying by 257, which maps 255 exactly to 65535
  // and 128 to 32896.
  EXPECT_EQ(player_pads.motors(), (std::vector<M>{{1, 128 * 257, 65535}}));
}

// The same over two sealed links on loopback sockets, as the player and host processes use.
TEST(InputPath, KeyPressCrossesTheLinkAsOneBatchAndRumbleComesBack) {
  const proto::Key key{7, 7, 7};
  // Port 0 lets the system pick free ports. Both are read back before either link is built,
  // because each link needs the other side's port.
  const auto host_socket = proto::make_socket(0), player_socket = proto::make_socket(0);
  ASSERT_TRUE(host_socket && player_socket);
  const auto host_port = os::local_address(*host_socket)->port;
  const auto player_port = os::local_address(*player_socket)->port;
  // The link gets a duplicate of the socket, so the test keeps the original for receiving on the
  // same port.
  auto host_link = std::make_shared<proto::Link>(*os::duplicate(*host_socket),
                                                 os::with_port(os::LOOPBACK, player_port), key, proto::Role::Host);
  auto player_link = std::make_shared<proto::Link>(*os::duplicate(*player_socket),
                                                   os::with_port(os::LOOPBACK, host_port), key, proto::Role::Player);
  // A datagram that does not arrive then fails the test after two seconds instead of blocking it
  // for good.
  ASSERT_TRUE(os::set_receive_timeout(*host_socket, std::chrono::milliseconds(2000)));
  ASSERT_TRUE(os::set_receive_timeout(*player_socket, std::chrono::milliseconds(2000)));
  std::vector<std::uint8_t> buffer(2048);
  // The one buffer is cleared and refilled on each call, so what a packet holds is checked before
  // the next receive. Just the bytes received are passed to open; a timeout gives nullopt.
  auto receive = [&](const os::UdpSocket& socket, const proto::Link& link) -> std::optional<proto::Opened> {
    buffer.assign(2048, 0);
    const auto got = os::recv_from(socket, buffer);
    if (!got || got->outcome != os::Received::Outcome::Datagram) return std::nullopt;
    return link.open(std::span(buffer).first(got->size));
  };

  client::EventChannel channel;
  ASSERT_TRUE(channel.send({1, 0x1E, 1}));
  // The event is queued and the channel closed beforehand, so the loop can run on this thread: it
  // sends what is waiting and returns.
  channel.close();
  client::input_loop(client::send_through(player_link), channel, false);
  const auto opened = receive(*host_socket, *host_link);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->kind, proto::PacketKind::Input);
  // Count 1, sequence 1, kind 1, scan 0x1E and b 1, with the four-byte numbers least significant
  // byte first: 14 bytes in all.
  const std::vector<std::uint8_t> expected = {1, 1, 0, 0, 0, 1, 0x1E, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::vector(opened->payload.begin(), opened->payload.end()), expected);

  RecordingSink sink;
  FakePadBus bus;
  Injector injector(sink, bus);
  injector.handle_input_packet(opened->payload, full_hd(), true, true);
  injector.handle_input_packet(opened->payload, full_hd(), true, true);
  EXPECT_EQ(sink.sent(), std::vector{key_input(0x1E, 0)});

  testing::internal::CaptureStdout();
  // The link itself serves as the send function here, so rumble leaves as a sealed packet to the
  // player's port.
  injector.handle_gamepad(pad(3, true), host_link);
  (void)testing::internal::GetCapturedStdout();
  ASSERT_TRUE(bus.rumble(1, 1, 2));
  const auto rumble = receive(*player_socket, *player_link);
  ASSERT_TRUE(rumble);
  EXPECT_EQ(rumble->kind, proto::PacketKind::Rumble);
  const os::SystemClock clock;
  client::ScriptedPadSource player_pads(clock);
  client::apply_rumble(rumble->payload, player_pads);
  using M = client::ScriptedPadSource::Motors;
  EXPECT_EQ(player_pads.motors(), (std::vector<M>{{3, 257, 514}}));
}

// The system's own backends (SendInput and the ViGEmBus client on Windows, where Wine has no
// bus driver; the stand-ins natively, told the driver is missing).
TEST(SystemBackends, MissingPadDriverIsReportedOnceAndTheDesktopIsKnown) {
  test::EnvGuard no_driver("ZEPA_SIM_NO_VIGEM", "1");
  Injector injector;
  const SendPacket send = [](proto::PacketKind, std::span<const std::uint8_t>) {};
  testing::internal::CaptureStderr();
  injector.handle_gamepad(pad(0, true), send);
  injector.handle_gamepad(pad(1, true), send);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.starts_with("[input] gamepad unavailable (ViGEmBus driver missing?): ")) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  EXPECT_TRUE(injector.pad_unavailable());
  EXPECT_FALSE(injector.plugged(0));
  EXPECT_GT(system_sink().desktop().width, 0);
}

// The order is left, top, width, height. Left and top may be negative, sizes may not, and a
// missing field or a trailing comma rejects the whole text.
TEST(InputSim, DesktopTextParses) {
  EXPECT_EQ(parse_desktop("-1920,0,3840,1080").value().left, -1920);
  EXPECT_EQ(parse_desktop("0,-5,10,20").value().height, 20);
  EXPECT_FALSE(parse_desktop("0,0,10"));
  EXPECT_FALSE(parse_desktop("0,0,-10,10"));
  EXPECT_FALSE(parse_desktop("0,0,10,10,"));
}

}  // namespace
}  // namespace zepa::host::input
