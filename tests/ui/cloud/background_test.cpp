/*
 * Runs the three background loops, notifier, publish_games and check_updates, to their end on a
 * scripted clock. A loop returns once the fake's sleep answers false, so sleeps_left decides how
 * many rounds a test sees and must be set before the call. The on_sleep hook changes the world
 * after the clock has moved and before the loop looks again. LAST_POLL and update::STATUS belong
 * to the whole process, so the tests put their old values back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/scripted_cloud.hpp"
#include "support/temp_dir.hpp"
#include "ui/cloud/background.hpp"
#include "ui/cloud/fake_services.hpp"
#include "update/update.hpp"

namespace zepa::ui {
namespace {

using cloud::Json;
using test::FakeServices;
using namespace std::chrono_literals;

// Arabic is what the notifier uses when the settings name no language; "Ann" comes from
// set_requests.
const std::string JOIN_AR = "notice طلب انضمام: Ann يبي ينضم ويلعب معك. اضغط هنا للقبول أو الرفض.";

// Clears before adding, so calling it at each tick leaves one request with the same id "42". The
// notifier then sees a request that stays, not a series of new ones. The lock is the one that
// guards the shared state.
void set_requests(const StatePtr& state, bool present) {
  std::lock_guard lock(state->mutex);
  state->state.host.requests.clear();
  if (present) state->state.host.requests.push_back(RequestInfo{"42", "127.0.0.2", "Ann", true});
}

class Notifier : public ::testing::Test {
 protected:
  // saved_ already holds the old poll time here, because member initialisers run before the
  // constructor body.
  Notifier() { LAST_POLL = 0; }
  ~Notifier() override { LAST_POLL = saved_; }
  // Opening the file truncates it, so each call replaces the earlier settings. The temporary
  // stream is closed at the end of the statement, before a notifier can read the file.
  void settings(const char* lines) { std::ofstream(home_.path() / "settings.txt") << lines; }

  std::uint64_t saved_ = LAST_POLL.load();
  // Must be declared before env_, which takes its path. Destruction runs in reverse, so the
  // variable is restored before the directory goes.
  zepa::test::TempDir home_;
  zepa::test::EnvGuard env_{"ZEPA_HOME", home_.utf8()};
  StatePtr state = std::make_shared<SharedState>();
  FakeServices services;
};

TEST_F(Notifier, JoinRequestIsAnnouncedOnceAndAgainWhenItComesBack) {
  // With the last poll at 0, a start at 10 s is well outside the 3 s in which a front end counts
  // as looking.
  services.start_us = 10'000'000;
  services.sleeps_left = 8;
  // Present at 2 and 3 s, gone at 4 and 5 s, back from 6 s on. The line at 3 s is suppressed
  // because the request never left, while the gap makes it new again at 6 s.
  services.on_sleep = [this](std::chrono::milliseconds t) { set_requests(state, (t >= 2s && t < 4s) || t >= 6s); };
  notifier(state, services);
  EXPECT_EQ(services.log(), (std::vector<std::string>{"2.0 " + JOIN_AR, "6.0 " + JOIN_AR}));
}

TEST_F(Notifier, RequestSeenWhileAFrontEndLooksNeverPopsUp) {
  struct Case {
    const char* name;
    std::uint64_t start_us;
    std::chrono::milliseconds polled_until;
  };
  const Case cases[] = {
      // The poll time starts at 0, so the process's first 3 s count as looked at.
      {"first three seconds of the process", 0, 0ms},
      {"a front end polls, then stops", 10'000'000, 5s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices fresh;
    fresh.start_us = c.start_us;
    fresh.sleeps_left = 12;
    set_requests(state, true);
    fresh.on_sleep = [&](std::chrono::milliseconds t) {
      // The last poll is written at 4 s and lies half a second back, so the front end stops
      // counting as looking at about 6.5 s. The loop runs on to 12 s without a popup: a request
      // seen while somebody looked stays announced.
      if (t < c.polled_until) LAST_POLL = fresh.now_us() - 500'000;
    };
    notifier(state, fresh);
    EXPECT_TRUE(fresh.log().empty());
  }
}

TEST_F(Notifier, FriendRequestsInEnglishSkipOtherElementsAndComeBackAfterLeaving) {
  settings("lang=en\n");
  services.start_us = 10'000'000;
  services.sleeps_left = 4;
  services.client = std::make_shared<cloud::Cloud>();
  // The 5 is not text and is passed over without stopping the walk, so bob after it is still
  // announced.
  services.client->view_.set(Json{{"incoming", {"ann", 5, "bob"}}});
  services.on_sleep = [this](std::chrono::milliseconds t) {
    // The empty list at 2 s makes the notifier forget ann, so her return at 3 s is announced
    // afresh. Both steps compare with ==, which relies on the loop sleeping exactly one second at
    // a time.
    if (t == 2s) services.client->view_.set(Json{{"incoming", Json::array()}});
    if (t == 3s) services.client->view_.set(Json{{"incoming", {"ann"}}});
    if (t == 3s) set_requests(state, true);
  };
  notifier(state, services);
  EXPECT_EQ(services.log(), (std::vector<std::string>{
                                "1.0 notice Friend request: ann wants to add you on ZEPA.",
                                "1.0 notice Friend request: bob wants to add you on ZEPA.",
                                "3.0 notice Join request: Ann wants to join and play. Click to accept or decline.",
                                "3.0 notice Friend request: ann wants to add you on ZEPA.",
                            }));
  // Empty settings switch the text back to Arabic. The client still lists ann, and a run with a
  // fresh state announces her again, so what was announced earlier does not carry over.
  settings("");
  FakeServices arabic;
  arabic.start_us = 10'000'000;
  arabic.sleeps_left = 1;
  arabic.client = services.client;
  notifier(std::make_shared<SharedState>(), arabic);
  EXPECT_EQ(arabic.log(), std::vector<std::string>{"1.0 notice طلب صداقة: ann يبي يضيفك في ZEPA."});
}

games::Game game(const char* id, const char* name) {
  games::Game made;
  made.id = id;
  made.name = name;
  made.src = "exe";
  return made;
}

TEST(Publisher, WaitsForTheSignInAndPublishesOnlyAChangedList) {
  zepa::test::ScriptedCloud server;
  server.settings("name=PC\nfriends_can_join=0\n");
  FakeServices services;
  services.library = {game("exe:0123456789ab", "Hero")};
  services.sleeps_left = 3;
  services.client = server.cloud;
  server.cloud->set_status("signed-out");
  publish_games(services);
  EXPECT_TRUE(services.log().empty());
  // Three sleeps of 6 s: while signed out the loop only waits and does not even scan.
  EXPECT_EQ(services.elapsed(), 18s);

  server.cloud->set_status("on");
  FakeServices on;
  on.library = services.library;
  on.client = server.cloud;
  on.sleeps_left = 3;
  on.on_sleep = [&on](std::chrono::milliseconds t) {
    // The hook sees 6, 606 and 1206 s, so Zed is added once, just before the third scan.
    if (t > 1000s) on.library.push_back(game("exe:0123456789ac", "Zed"));
  };
  publish_games(on);
  EXPECT_EQ(on.log(), (std::vector<std::string>{"6.0 scan", "606.0 scan", "1206.0 scan"}));
  // Three scans but two publications, each a device op followed by a refresh; the unchanged list
  // at 606 s sends nothing.
  ASSERT_EQ(server.ops(), (std::vector<std::string>{"device", "state", "device", "state"}));
  auto first = Json::parse(server.requests()[0]);
  // services.library still holds Hero alone, because the second fake got a copy and only that copy
  // grows.
  EXPECT_EQ(first["games"], games::summary(services.library));
  first.erase("games");
  first.erase("id");
  EXPECT_EQ(first.dump(), R"({"host":false,"name":"PC","op":"device"})");
  EXPECT_EQ(Json::parse(server.requests()[2])["games"].size(), 2u);
}

TEST(Publisher, RefusedPublicationIsRetriedEverySixSeconds) {
  const std::string refused = R"({"ok":false,"err":"busy"})";
  zepa::test::ScriptedCloud server({refused, refused, refused});
  FakeServices services;
  services.library = {game("exe:0123456789ab", "Hero")};
  services.client = server.cloud;
  server.cloud->set_status("on");
  services.sleeps_left = 3;
  publish_games(services);
  // After a refusal the wait is 6 s instead of the 600 s that follow a successful publication, and
  // no state op is sent.
  EXPECT_EQ(services.log(), (std::vector<std::string>{"6.0 scan", "12.0 scan", "18.0 scan"}));
  EXPECT_EQ(server.ops(), (std::vector<std::string>{"device", "device", "device"}));
}

TEST(UpdateChecker, RetriesAfterThirtySecondsAndRepeatsAfterSixHoursWithItsNotice) {
  // Kept because the fake checks below overwrite the process-wide status.
  const std::string saved = update::STATUS.get().available;
  zepa::test::TempDir home;
  zepa::test::EnvGuard env("ZEPA_HOME", home.utf8());
  const std::string notice = "notice ZEPA: تحديث جديد 0.7.5 جاهز. افتح ZEPA لتحديثه.";
  struct Case {
    const char* name;
    bool client;
    bool answers;
    const char* version;
    int sleeps;
    std::vector<std::string> log;
  };
  // A refused check is repeated 30 s later. An answered one is followed by the next 21608 s later,
  // which is six hours plus another 8 s. Four sleeps give two checks and six give three, so a
  // round takes two sleeps.
  const Case cases[] = {
      {"no cloud client", false, false, "", 4, {}},
      {"the server refuses", true, false, "", 6, {"8.0 check", "38.0 check", "68.0 check"}},
      {"nothing newer", true, true, "", 4, {"8.0 check", "21616.0 check"}},
      {"a newer version", true, true, "0.7.5", 4, {"8.0 check", "8.0 " + notice, "21616.0 check", "21616.0 " + notice}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices services;
    if (c.client) services.client = std::make_shared<cloud::Cloud>();
    services.sleeps_left = c.sleeps;
    // The answer itself is only a bool; the version travels through the global STATUS, where
    // check_updates finds it for the notice. An empty version means nothing newer.
    services.update_check = [&c] {
      if (c.answers) update::STATUS.set_available(c.version);
      return c.answers;
    };
    check_updates(services);
    EXPECT_EQ(services.log(), c.log);
  }
  update::STATUS.set_available(saved);
}

}  // namespace
}  // namespace zepa::ui
