/*
 * Tests the cloud client from its settings and token helpers up to its threads, with loopback
 * channels to a scripted server where a wire is needed. Tests that touch settings or the token
 * file first point ZEPA_HOME at a temporary directory. Connection tests call run_connection on the
 * test's own thread with an injected opener and sleeper, and judge it by the pauses it asked for.
 * Request tests leave that loop out: they install a sender, run read_loop on a thread and call
 * request directly. Scripts answer by request id, counted from 1 for each Cloud.
 */
#include "cloud/cloud.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "cloud/connection.hpp"
#include "os/file.hpp"
#include "os/tcp.hpp"
#include "proto/config.hpp"
#include "support/cloud_side.hpp"
#include "support/temp_dir.hpp"

namespace zepa::cloud {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The guard's initialiser reads dir, so dir must stay declared first. Destruction runs in reverse,
// so the guard goes before the directory does.
struct Home {
  test::TempDir dir;
  test::EnvGuard guard{"ZEPA_HOME", dir.utf8()};
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it. A second call replaces the whole file.
  void settings(const std::string& text) { std::ofstream(dir.path() / "settings.txt") << text; }
  std::string token_file() const { return proto::config_file("cloud_session.bin"); }
};

// Empty input is a success with no bytes, which differs from nullopt. "0g" has an even length, so
// it is the digit that gets it refused.
TEST(CloudView, UnhexTakesPairsOfEitherCase) {
  EXPECT_EQ(unhex("0aFF"), std::string("\x0a\xff", 2));
  EXPECT_EQ(unhex(""), std::string());
  EXPECT_EQ(unhex("0g"), std::nullopt);
}

// 64 hex digits make 32 bytes. The 62-digit key is valid hex for 31 bytes, so only the size check
// can refuse it, while the 63 digits plus "x" have the right length and a bad digit. Spaces around
// either value are dropped.
TEST(CloudView, ServerNeedsAnAddressAndExactly32KeyBytes) {
  const std::string good(64, 'a');
  EXPECT_TRUE(server_from(" 127.0.0.1:9 ", " " + good + " "));
  for (const auto& [address, key] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.1:9", std::string(63, 'a')},
           {"127.0.0.1:9", std::string(65, 'a')},
           {"127.0.0.1:9", std::string(62, 'a')},
           {"127.0.0.1:9", std::string(63, 'a') + "x"},
           {"", good},
       }) {
    SCOPED_TRACE(address + " " + key);
    EXPECT_FALSE(server_from(address, key));
  }
}

// The key is well formed, so the empty address alone keeps start from making a client.
TEST(CloudView, BadSettingsStartNoClient) {
  Home home;
  home.settings("cloud_server=\ncloud_key=" + std::string(64, 'a') + "\n");
  start({});
  EXPECT_EQ(get(), nullptr);
}

// Here "true" does not switch hosting on but "1" does, and an empty name falls back to
// COMPUTERNAME. The second call sees the rewritten file, so device must not keep the first answer.
TEST(CloudView, DeviceRecordFollowsTheSettings) {
  Home home;
  test::EnvGuard computer("COMPUTERNAME", "DESK");
  home.settings("friends_can_join=true\nname=\n");
  auto record = device();
  EXPECT_EQ(record["host"], false);
  EXPECT_EQ(record["name"], "DESK");
  EXPECT_TRUE(record["id"].is_string());
  home.settings("friends_can_join=1\nname=PC\n");
  record = device();
  EXPECT_EQ(record["host"], true);
  EXPECT_EQ(record["name"], "PC");
}

TEST(CloudView, DocumentStartsEmptyAndForgettingKeepsTheRecoveryCode) {
  Home home;
  Cloud cloud;
  // The whole text is compared, so a new field or a different key order fails here. The searches
  // further down also rely on sorted keys, as with "recovery" standing directly before "status".
  EXPECT_EQ(cloud.json(),
            R"({"error":"","mail":null,"recovery":"","status":"connecting","totp_setup":null,"view":null,"waiting":null})");
  // The password is held for the pending sign-in but must not reach the document; only the two
  // flags, code and approval, are shown.
  cloud.waiting_.set(Waiting{"u", "secret-pass", false, true});
  cloud.recovery_.set("R-1");
  cloud.view_.set(Json{{"user", "u"}});
  EXPECT_NE(cloud.json().find(R"("waiting":{"approval":true,"code":false})"), std::string::npos);
  EXPECT_EQ(cloud.json().find("secret-pass"), std::string::npos);
  save_token("t");
  cloud.forget_sign_in();
  EXPECT_FALSE(load_token());
  EXPECT_NE(cloud.json().find(R"("recovery":"R-1","status":"signed-out")"), std::string::npos);
  EXPECT_NE(cloud.json().find(R"("view":null)"), std::string::npos);
}

TEST(CloudFrames, NestingIsCappedBeforeParsing) {
  // The object is one level and the arrays are the rest: deep(3) gives {"a":[[]]}. This puts
  // MAX_DEPTH exactly on the accepted side.
  const auto deep = [](int levels) { return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}"; };
  EXPECT_TRUE(parse_frame(deep(MAX_DEPTH)));
  EXPECT_FALSE(parse_frame(deep(MAX_DEPTH + 1)));
  EXPECT_FALSE(parse_frame(deep(131000)));
  EXPECT_FALSE(parse_frame("[1]"));
  EXPECT_FALSE(parse_frame("{"));
}

TEST(CloudToken, RoundTripsAndOtherFilesCountAsAbsent) {
  Home home;
  EXPECT_FALSE(load_token());
  save_token(std::nullopt);  // nothing to delete
  save_token("tok-1");
  EXPECT_EQ(load_token(), "tok-1");
  const std::string blob = *os::read_file(home.token_file());
  // Half a blob can no longer be unprotected, which must read as no token rather than as an error.
  ASSERT_TRUE(os::write_file_atomic(home.token_file(), blob.substr(0, blob.size() / 2)));
  EXPECT_FALSE(load_token());
  // This blob is whole, so it is the content that disqualifies it: 0xff never occurs in UTF-8.
  ASSERT_TRUE(os::write_file_atomic(home.token_file(), *protect("\xff", Direction::Protect)));
  EXPECT_FALSE(load_token());
  save_token(std::nullopt);
  EXPECT_EQ(os::file_kind(home.token_file()), os::FileKind::Missing);
}

// The connection thread with a scripted opener and a sleeper that records, in place of time.
struct Thread {
  std::shared_ptr<Cloud> cloud = std::make_shared<Cloud>();
  std::vector<std::pair<long, std::string>> pauses;  // seconds, status while pausing
  // The sleeper returns false at this many recorded pauses, which is what ends run_connection.
  std::size_t stop_after = 6;
  Connector connector;

  // Runs the connection loop on the calling thread and returns once the sleeper has refused to go
  // on. The opener gets the attempt number, counted from 0. It refers to locals of this call, so
  // the connector is usable only during it.
  void go(const std::function<Result<wire::Channel>(int)>& open) {
    int attempt = 0;
    connector.open = [&](const Server&) { return open(attempt++); };
    connector.sleep = [this](milliseconds pause) {
      // One-second pauses are not recorded and do not count towards stop_after. A short real sleep
      // stands for them, so the loop neither spins nor slows the test.
      if (pause == seconds(1)) {
        std::this_thread::sleep_for(milliseconds(5));
        return true;
      }
      pauses.emplace_back(static_cast<long>(pause.count() / 1000), cloud->status());
      return pauses.size() < stop_after;
    };
    run_connection(cloud, Server{"127.0.0.1:9", {}}, connector);
  }
};

std::vector<long> seconds_of(const Thread& run) {
  std::vector<long> out;
  for (const auto& pause : run.pauses) out.push_back(pause.first);
  return out;
}

// The pause doubles from 4 seconds, and the fourth, which would be 32, is held at 30. Six entries
// appear because the sixth pause is refused.
TEST(CloudConnection, FailedAttemptsBackOffTo30Seconds) {
  Thread run;
  run.go([](int) -> Result<wire::Channel> { return fail("refused"); });
  EXPECT_EQ(seconds_of(run), (std::vector<long>{4, 8, 16, 30, 30, 30}));
  for (const auto& pause : run.pauses) EXPECT_EQ(pause.second, "offline");
  EXPECT_EQ(run.cloud->status(), "offline");
}

// A channel to a server of the test's own, which `script` drives on a thread.
struct Served {
  test::CloudKeys keys = test::CloudKeys::make();
  os::TcpListener listener = *os::tcp_listen(os::LOOPBACK);
  std::thread server;

  // The script needs its own thread because both ends of the channel are set up at the same time.
  // Call this once per Served: assigning over a thread that is still joinable terminates the
  // process. The side is destroyed when the script returns, which ends the channel.
  Result<wire::Channel> open(std::function<void(test::CloudSide&)> script) {
    server = std::thread([this, script] {
      test::CloudSide side(listener, keys);
      script(side);
    });
    // The listener already exists, so connecting works even if the server thread has not yet run.
    auto stream = os::tcp_connect(*os::local_address(listener), milliseconds(2000));
    (void)os::set_receive_timeout(*stream, milliseconds(8000));
    return wire::connect(std::move(*stream), keys.public_key);
  }
  // The thread uses the listener and the keys, so it is joined before those members are destroyed.
  ~Served() {
    if (server.joinable()) server.join();
  }
};

// Traced by attempt: 0 gets no answer and pauses 4, 1 is refused and pauses 8, 2 was answered and
// so starts again at 2, then refusals 3 to 5 pause 4, 8 and 16.
TEST(CloudConnection, SilentServerWaitsFourSecondsALostChannelTwo) {
  Thread run;
  Served closing, answering;
  run.go([&](int attempt) -> Result<wire::Channel> {
    if (attempt == 0) return closing.open([](test::CloudSide&) {});
    if (attempt == 2) {
      return answering.open([](test::CloudSide& side) {
        auto ping = side.receive_text();
        // The id is 2 because the ping on the first channel took 1; numbering goes on across
        // channels.
        side.send_text(R"({"id":2,"ok":true})");
      });
    }
    return fail("refused");
  });
  // The first channel closes before the ping's answer; the third answers, then ends.
  EXPECT_EQ(seconds_of(run), (std::vector<long>{4, 8, 2, 4, 8, 16}));
}

// Memory holds "old" while the file holds "fresh". The refusal concerns the token that was sent,
// so memory is cleared and the differing file is kept.
TEST(CloudConnection, RefusedResumeForgetsOnlyTheTokenTried) {
  Home home;
  Thread run;
  run.stop_after = 1;
  run.cloud->token_.set("old");
  save_token("fresh");
  Served served;
  run.go([&](int attempt) -> Result<wire::Channel> {
    if (attempt > 0) return fail("refused");
    return served.open([](test::CloudSide& side) {
      (void)side.receive_text();
      side.send_text(R"({"id":1,"ok":true})");
      const auto resume = side.receive_text();
      EXPECT_NE(resume->find(R"("token":"old")"), std::string::npos);
      side.send_text(R"({"err":"signed out","id":2,"ok":false})");
    });
  });
  EXPECT_EQ(run.cloud->token_.get(), std::nullopt);
  EXPECT_EQ(load_token(), "fresh");
}

// A Cloud with a live channel but no reconnecting loop, so a lost channel stays lost.
struct Live {
  Served served;
  std::shared_ptr<Cloud> cloud = std::make_shared<Cloud>();
  std::thread reader;

  void start(std::function<void(test::CloudSide&)> script) {
    auto channel = served.open(std::move(script));
    ASSERT_TRUE(channel);
    cloud->install(std::move(channel->sender));
    reader = std::thread([this, receiver = std::move(channel->receiver)]() mutable {
      cloud->read_loop(std::move(receiver));
    });
  }
  // Dropping the sender first lets read_loop finish; joining before that could wait for ever.
  ~Live() {
    cloud->drop_sender();
    if (reader.joinable()) reader.join();
  }
};

TEST(CloudRequest, RepliesFindTheirCallersInAnyOrder) {
  Live live;
  live.start([](test::CloudSide& side) {
    const auto first = side.receive_text(), second = side.receive_text();
    side.send_text(R"({"id":-1,"ok":true})");  // not a reply, and no event
    side.send_text(R"({"id":2,"ok":true,"who":"second"})");
    side.send_text(R"({"id":1,"ok":true,"who":"first"})");
  });
  auto one = std::async(std::launch::async, [&] { return live.cloud->request("state"); });
  // Gives the first request time to take id 1, on which the expected names depend. The script
  // reads both requests before replying, so both are waiting when the answers come in reverse.
  std::this_thread::sleep_for(milliseconds(30));
  auto two = live.cloud->request("state");
  auto first = one.get();
  ASSERT_TRUE(first && two);
  EXPECT_EQ((*first)["who"], "first");
  EXPECT_EQ((*first)["id"], 1);
  EXPECT_EQ((*two)["who"], "second");
}

// The string "true" is not success. Without an "err" text the message is "failed"; with one, that
// text is passed on.
TEST(CloudRequest, OnlyTheBooleanTrueIsSuccess) {
  Live live;
  live.start([](test::CloudSide& side) {
    for (const char* reply : {R"({"id":1,"ok":"true"})", R"({"id":2,"ok":false})", R"({"err":"no such user","id":3,"ok":false})"}) {
      (void)side.receive_text();
      side.send_text(reply);
    }
  });
  for (const char* expected : {"failed", "failed", "no such user"}) {
    auto reply = live.cloud->request("friend_add", Json{{"user", "x"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, expected);
  }
}

TEST(CloudRequest, ALostChannelFailsEveryWaitingRequestAtOnce) {
  Live live;
  std::promise<void> three;
  live.start([&](test::CloudSide& side) {
    for (int i = 0; i < 3; ++i) (void)side.receive_text();
    // Holds the channel open with all three requests unanswered; returning from the script then
    // closes it.
    three.get_future().wait();
  });
  std::vector<std::future<Result<Json>>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(std::async(std::launch::async, [&] { return live.cloud->request("ping"); }));
  std::this_thread::sleep_for(milliseconds(100));
  three.set_value();
  for (auto& request : waiting) {
    ASSERT_EQ(request.wait_for(seconds(5)), std::future_status::ready);
    auto reply = request.get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, NO_ANSWER);
  }
  EXPECT_FALSE(live.cloud->connected());
  // With no sender the request fails before anything is sent, hence a different message from that
  // of requests that were cut off.
  live.cloud->drop_sender();
  EXPECT_EQ(live.cloud->request("ping").error().message, NOT_REACHABLE);
}

}  // namespace
}  // namespace zepa::cloud
