/*
 * Checks what happens when the cloud announces a connection and when a launch has to wait for the
 * sign-in. on_cloud_incoming validates the event, makes sure a host runs, sends it one "cloud"
 * line and, for the user's own connections with a usable game id, detaches a game start. The fake
 * only stores detached work, so a test sees that it was requested and runs it by hand if needed.
 * pending_launch takes the opposite side and connects to another device as soon as the client is
 * on.
 */
#include <gtest/gtest.h>

#include "support/scripted_cloud.hpp"
#include "ui/cloud/fake_services.hpp"
#include "ui/cloud/incoming.hpp"

namespace zepa::ui {
namespace {

using cloud::Json;
using test::FakeServices;
using namespace std::chrono_literals;

// 32 hex digits in both cases, so upper and lower case are both shown to be accepted and passed on
// unchanged.
const std::string ROOM = "0123456789abcdefABCDEF0123456789";
const std::string SECRET(64, 'c');

// Valid in all members; the tables below change one member at a time, so a failure points to a
// single rule.
Json event() {
  return Json{{"ev", "incoming"}, {"room", ROOM},   {"secret", SECRET}, {"relay", "relay.test:47820"},
              {"from", "ann_b.2"}, {"own", true}, {"game", "steam:570"}};
}

// A discarded value means "remove the key". Null would not do as that signal, because it is an
// ordinary value an event could carry.
Json with(const char* key, Json value) {
  Json changed = event();
  if (value.is_discarded()) {
    changed.erase(key);
  } else {
    changed[key] = std::move(value);
  }
  return changed;
}

TEST(CloudIncoming, EventBreakingARuleStartsNothing) {
  const Json missing(Json::value_t::discarded);
  // The room is bounded from both sides with 31 and 33 digits. A relay of 100 bytes is refused
  // here, while the next test accepts 99.
  const struct {
    const char* name;
    Json event;
  } cases[] = {
      {"room of 31 digits", with("room", ROOM.substr(1))},
      {"room of 33 digits", with("room", ROOM + "0")},
      {"room not text", with("room", 5)},
      {"no room", with("room", missing)},
      {"secret with a g", with("secret", std::string(63, 'c') + "g")},
      {"relay with a blank", with("relay", "relay test:1")},
      {"relay with a slash", with("relay", "relay.test/x")},
      {"empty relay", with("relay", "")},
      {"relay of 100 bytes", with("relay", std::string(100, 'r'))},
      {"empty from", with("from", "")},
      {"from with a dash", with("from", "ann-b")},
      {"from not ASCII", with("from", "\xd8\xa2")},
      {"not an object", Json::array({event()})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices services;
    on_cloud_incoming(std::make_shared<SharedState>(), c.event, services);
    EXPECT_TRUE(services.log().empty());
    // Checked as well as the log, because a detached start writes nothing until it is run.
    EXPECT_TRUE(services.detached.empty());
  }
}

TEST(CloudIncoming, HostStartThenCloudLineAndOnlyOwnConnectionsStartAGame) {
  // Common beginning of the line to the host. After it come 1 or 0 for an own connection, the
  // relay and the sender.
  const std::string line = "host cloud " + ROOM + " " + SECRET;
  const struct {
    const char* name;
    Json event;
    bool host_runs;
    std::vector<std::string> log;
    bool game;
  } cases[] = {
      {"host started, then a pause", event(), false, {"0.0 host started", "0.6 " + line + " 1 relay.test:47820 ann_b.2"}, true},
      {"host running: at once", event(), true, {"0.0 host runs", "0.0 " + line + " 1 relay.test:47820 ann_b.2"}, true},
      {"a friend's game never starts", with("own", false), true, {"0.0 host runs", "0.0 " + line + " 0 relay.test:47820 ann_b.2"}, false},
      {"own as text is not own", with("own", "true"), true, {"0.0 host runs", "0.0 " + line + " 0 relay.test:47820 ann_b.2"}, false},
      {"a bad game id starts nothing", with("game", "steam:5 70"), true, {"0.0 host runs", "0.0 " + line + " 1 relay.test:47820 ann_b.2"}, false},
      {"no game", with("game", Json(Json::value_t::discarded)), true, {"0.0 host runs", "0.0 " + line + " 1 relay.test:47820 ann_b.2"}, false},
      {"a relay of 99 bytes", with("relay", std::string(99, 'r')), true, {"0.0 host runs", "0.0 " + line + " 1 " + std::string(99, 'r') + " ann_b.2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices services;
    // True means a host was started just now and leads to the 0.6 s pause before the line; false
    // means one was already running. Neither is a failure.
    services.host_start = !c.host_runs;
    const auto state = std::make_shared<SharedState>();
    on_cloud_incoming(state, c.event, services);
    EXPECT_EQ(services.log(), c.log);
    // An ASSERT, since front() below needs an element.
    ASSERT_EQ(services.detached.size(), c.game ? 1u : 0u);
    if (c.game) {
      // The starter looks the game up by the event's id.
      services.detached.front()();
      // The fake has no game, so the lookup fails and prints the id, which proves that the event's
      // id reached the starter. The time shows that running it added no sleep.
      EXPECT_EQ(services.log().back(),
                std::string(c.host_runs ? "0.0" : "0.6") + " err [games] steam:570 is not installed on this PC");
    }
  }
}

TEST(CloudIncoming, HostThatCannotStartShowsItsErrorAndGetsNoLine) {
  FakeServices services;
  // A failed Result, unlike the value false. The host line is withheld, its error goes into the
  // state, and the game is not detached either.
  services.host_start = fail("cannot start: no program");
  const auto state = std::make_shared<SharedState>();
  on_cloud_incoming(state, event(), services);
  EXPECT_EQ(services.log(), std::vector<std::string>{"0.0 host failed"});
  EXPECT_EQ(state->state.host.error, "cannot start: no program");
  EXPECT_TRUE(services.detached.empty());
}

TEST(PendingLaunch, WaitsUpToThirtySecondsForTheSignInThenConnectsToAnOwnDevice) {
  FakeServices services;
  pending_launch(std::make_shared<SharedState>(), Launch{"d1", "steam:570"}, services);
  // Without a client the wait runs its full 30 s, and then the connect attempt reports the missing
  // setup.
  EXPECT_EQ(services.log(), std::vector<std::string>{"30.0 err [games] ZEPA accounts are not set up"});

  zepa::test::ScriptedCloud server({R"({"ok":true,"relay":"127.0.0.1:47820","secret":")" + SECRET + R"(","room":")" +
                                    ROOM + R"(","name":"Den"})"});
  // The connect request takes its user from this name, which makes the target an own device and
  // adds --trusted to the player line.
  server.cloud->view_.set(Json{{"user", "me"}});
  server.cloud->set_status("signed-out");
  FakeServices signing;
  signing.client = server.cloud;
  signing.on_sleep = [&](std::chrono::milliseconds t) {
    // The first look after the status turns on is at 1.0 s, so the connection starts then and does
    // not wait out the 30 s.
    if (t >= 1s) server.cloud->set_status("on");
  };
  pending_launch(std::make_shared<SharedState>(), Launch{"d1", "steam:570"}, signing);
  EXPECT_EQ(signing.log(), std::vector<std::string>{"1.0 player play zepa://127.0.0.1:47820/#c=" + SECRET + "&r=" + ROOM +
                                                    " --no-prompt --use-settings --trusted"});
  auto sent = server.last();
  sent.erase("id");
  // Exact text without the id, so both parts of the Launch, device and game, are shown to arrive
  // in the request.
  EXPECT_EQ(sent.dump(), R"({"device":"d1","game":"steam:570","op":"connect","user":"me"})");
}

}  // namespace
}  // namespace zepa::ui
