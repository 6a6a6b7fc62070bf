/*
 * Runs the whole handshake against a scripted host on a clock moved by hand, so long waits cost no
 * real time. The handshake sends Hellos, reads answers, asks for PINs and pairs through
 * HandshakeIo; ScriptedHost records those calls and replies from its host and pairing functions. A
 * test sets these up together with a HandshakeStart, runs handshake once, then compares the result
 * and the records. The choice among several known keys is checked directly through choose_key.
 */
#include "client/session/handshake.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "client/status.hpp"

namespace zepa::client {
namespace {

using namespace std::chrono_literals;

PairingKey key_of(std::uint8_t byte) {
  PairingKey key;
  key.fill(byte);
  return key;
}

// Only an accepting answer, status 0, carries a stream size and nonce. In these tests 1 asks for
// pairing, 2 means busy, 3 waiting and 4 declined. The default id 77 is the one under which tests
// store a key for this host.
Answer config(std::uint8_t status, std::uint64_t host_id = 77) {
  Answer answer;
  answer.status = status;
  answer.host_id = host_id;
  if (status == 0) {
    answer.width = 1280;
    answer.height = 720;
    answer.fps = 60;
    answer.host_nonce.fill(9);
  }
  return answer;
}

// A scripted host: each receive takes the next step (an answer, or silence for as long as the
// player waits), and the clock moves only by what the player waits.
class ScriptedHost : public HandshakeIo {
 public:
  // Called with the key the Hello proves; returns the answer (or nothing for silence).
  std::function<std::optional<Answer>(const std::optional<PairingKey>&)> host;
  std::deque<std::optional<std::string>> answers;  // typed lines; nothing: end of input
  std::function<Result<PairingKey>(std::string_view)> pairing = [](std::string_view) {
    return Result<PairingKey>(key_of(1));
  };
  std::optional<std::uint64_t> own_id;

  std::vector<std::optional<PairingKey>> hellos;
  std::vector<std::string> lines, passwords, questions;
  int drains = 0;
  os::MonotonicClock::time_point clock{};

  os::MonotonicClock::time_point now() override { return clock; }
  void send_hello(const std::optional<PairingKey>& key) override { hellos.push_back(key); }
  // Needs a Hello to have been sent, as the host function is given the key of the last one. Only
  // silence uses up the wait: an answer takes no time unless the host function moves the clock
  // itself.
  std::optional<Answer> receive(os::MonotonicClock::duration wait) override {
    std::optional<Answer> answer = host ? host(hellos.back()) : std::nullopt;
    if (!answer) clock += wait;
    return answer;
  }
  void drain() override { ++drains; }
  void sleep(std::chrono::milliseconds duration) override { clock += duration; }
  Result<PairingKey> pair(std::string_view password) override {
    passwords.emplace_back(password);
    return pairing(password);
  }
  std::optional<std::string> ask(std::string_view question) override {
    questions.emplace_back(question);
    // Running out of typed lines counts as the end of input, the same as an explicit empty entry.
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void say(std::string_view line) override { lines.emplace_back(line); }
  std::optional<std::uint64_t> own_host_id() override { return own_id; }
};

// A host that admits exactly the holders of `good` and asks everyone else to pair.
std::function<std::optional<Answer>(const std::optional<PairingKey>&)> admits(PairingKey good) {
  // A Hello without a key never equals `good`, so it is asked to pair like one with a wrong key.
  return [good](const std::optional<PairingKey>& key) { return config(key == good ? 0 : 1); };
}

HandshakeStart start() {
  HandshakeStart s;
  s.target = "127.0.0.1:47810";
  return s;
}

TEST(Handshake, SilentHostTimesOutAfterSixSecondsOfHellos) {
  ScriptedHost io;
  const auto result = handshake(start(), io);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, status::no_answer("127.0.0.1:47810"));
  EXPECT_EQ(io.hellos.size(), 21u);  // one at 0 ms, then one every 300 ms up to 6 s
  for (const auto& key : io.hellos) EXPECT_FALSE(key);
}

TEST(Handshake, JunkArrivingEveryMillisecondDoesNotHurryTheHellos) {
  struct Flooded final : ScriptedHost {
    // Returns after 1 ms whatever wait was asked for, so about 6000 receives fit into the 6 s.
    // Hellos must follow the clock: one per receive would give thousands instead of 21.
    std::optional<Answer> receive(os::MonotonicClock::duration) override {
      clock += 1ms;
      return std::nullopt;
    }
  } io;
  const auto result = handshake(start(), io);
  ASSERT_FALSE(result);
  EXPECT_EQ(io.hellos.size(), 21u);
}

TEST(Handshake, IgnoredAnswersNeverEndIt) {
  ScriptedHost io;
  io.host = [&](const std::optional<PairingKey>&) -> std::optional<Answer> {
    // Answering takes no time by itself, so without this step the clock would stand still and the
    // deadline would never come.
    io.clock += 100ms;
    // Accepted without a key held, and an unknown status: both ignored.
    return config(io.hellos.size() % 2 ? 0 : 5);
  };
  const auto result = handshake(start(), io);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, status::no_answer("127.0.0.1:47810"));
}

TEST(Handshake, StoredKeyTakenOnRequestWithoutMovingTheDeadline) {
  ScriptedHost io;
  io.host = admits(key_of(5));
  HandshakeStart s = start();
  s.stored[77] = key_of(5);
  const auto result = handshake(s, io);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->key, key_of(5));
  EXPECT_TRUE(result->store);
  EXPECT_EQ(result->config.width, 1280);
  // The first Hello has no key and brings back id 77 with the request to pair. The key stored
  // under 77 goes into the second, so no password is needed.
  ASSERT_EQ(io.hellos.size(), 2u);
  EXPECT_FALSE(io.hellos[0]);
  EXPECT_EQ(io.hellos[1], key_of(5));
  EXPECT_EQ(io.drains, 1);
  EXPECT_TRUE(io.passwords.empty());
}

TEST(Handshake, RefusedStoredKeyFallsBackToThePinOption) {
  ScriptedHost io;
  io.host = admits(key_of(1));
  HandshakeStart s = start();
  s.stored[77] = key_of(5);
  s.pin = 4321;
  const auto result = handshake(s, io);
  ASSERT_TRUE(result);
  // Three keys are tried in turn: none, the stored one, then the one from pairing with the PIN.
  // The PIN is used only after the stored key has been refused.
  EXPECT_EQ(io.passwords, std::vector<std::string>{"4321"});
  EXPECT_EQ(result->key, key_of(1));
}

TEST(Handshake, PinOutcomes) {
  struct Case {
    const char* what;
    std::uint32_t pin;
    bool no_prompt;
    std::deque<std::optional<std::string>> typed;
    bool right_pin;  // pairing with "123456" gives the host's key
    const char* failure;  // nullptr: accepted
    std::vector<std::string> passwords;
    std::vector<std::string> lines;
  };
  const std::string needpin(status::NEEDPIN), again(status::PIN_NOT_ACCEPTED);
  // A pin of 0 means that no PIN option was given. Typed text is read as a number before it is
  // used, so "0123456" pairs as "123456" and "12 34" as "0".
  const Case cases[] = {
      {"no PIN under no-prompt", 0, true, {}, true, "the PC asked for its PIN", {}, {needpin}},
      {"wrong PIN option under no-prompt", 111, true, {}, true, "wrong PIN", {"111"}, {needpin}},
      {"right PIN option", 123456, true, {}, true, nullptr, {"123456"}, {}},
      {"typed PIN", 0, false, {"123456"}, true, nullptr, {"123456"}, {}},
      {"typed wrong then right", 0, false, {"9", "0123456"}, true, nullptr, {"9", "123456"}, {again}},
      {"not a number counts as 0", 0, false, {"12 34", "123456"}, true, nullptr, {"0", "123456"}, {again}},
      {"option wrong then asked", 5, false, {"123456"}, true, nullptr, {"5", "123456"}, {again}},
      {"input ends at the first question", 0, false, {}, true, "the PC asked for its PIN", {}, {needpin}},
      {"input ends after a wrong PIN", 0, false, {"1"}, true, "wrong PIN", {"1"}, {again, needpin}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost io;
    io.host = admits(key_of(1));
    io.answers = c.typed;
    // A wrong PIN still pairs without an error but yields key 2, so it is found out only when the
    // host refuses the next Hello. For "9" then "0123456": key 2 is refused, the player is told
    // and asked again, and key 1 is accepted.
    io.pairing = [](std::string_view password) {
      return Result<PairingKey>(key_of(password == "123456" ? 1 : 2));
    };
    HandshakeStart s = start();
    s.pin = c.pin;
    s.no_prompt = c.no_prompt;
    const auto result = handshake(s, io);
    if (c.failure) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.failure);
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_TRUE(result->store);
    }
    EXPECT_EQ(io.passwords, c.passwords);
    EXPECT_EQ(io.lines, c.lines);
    for (const auto& q : io.questions) EXPECT_EQ(q, status::ENTER_PIN);
  }
}

TEST(Handshake, PairingFailureEndsWithItsText) {
  ScriptedHost io;
  io.host = admits(key_of(1));
  // Here pairing itself fails, unlike with a wrong PIN, and this ends the handshake without
  // another question.
  io.pairing = [](std::string_view) { return Result<PairingKey>(fail("pairing failed")); };
  HandshakeStart s = start();
  s.pin = 1;
  const auto result = handshake(s, io);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "pairing failed");
}

TEST(Handshake, DeadlineAfterPinPairingIsSixSecondsAndAfterLinkPairingTen) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "pin");
    ScriptedHost io;
    os::MonotonicClock::time_point paired_at{};
    int asked = 0;
    io.host = [&](const std::optional<PairingKey>& key) -> std::optional<Answer> {
      // Only the first Hello without a key is answered; after the pairing the host stays silent,
      // so the time until the handshake gives up can be measured.
      if (!key && asked++ == 0) {
        io.clock += 5s;  // late first answer: the deadline must restart at the pairing
        paired_at = io.clock;
        return config(1);
      }
      return std::nullopt;
    };
    HandshakeStart s = start();
    if (link) s.invite_code = "secret-text";
    else s.pin = 7;
    const auto result = handshake(s, io);
    ASSERT_FALSE(result);
    const auto waited = io.clock - paired_at;
    EXPECT_GT(waited, link ? 10s : 6s);
    // The end may come up to one Hello interval of 300 ms late. A deadline still counted from the
    // start would leave just 1 s after the pairing in the PIN case.
    EXPECT_LE(waited, (link ? 10s : 6s) + 300ms);
    EXPECT_EQ(io.passwords, std::vector<std::string>{link ? "secret-text" : "7"});
  }
}

TEST(Handshake, InviteAndPresetRefusals) {
  {
    ScriptedHost io;
    // Pairing gives key 1 by default, so the host refuses it. An invite is tried once and no PIN
    // is asked for.
    io.host = admits(key_of(3));  // never accepts what pairing gives
    HandshakeStart s = start();
    s.invite_code = "zepa-abcd";
    s.stored[99] = key_of(4);  // another host's key is no help
    const auto result = handshake(s, io);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, status::LINK_INVALID);
    EXPECT_EQ(io.passwords.size(), 1u);
  }
  {
    ScriptedHost io;
    io.host = admits(key_of(3));
    HandshakeStart s = start();
    s.preset_key = s.key = key_of(8);
    s.key_known = true;
    // The host would accept this stored key, so the refusal shows that it was not tried.
    s.stored[77] = key_of(3);  // a known key is never replaced by a stored one
    const auto result = handshake(s, io);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, status::PRESET_REFUSED);
  }
  {
    ScriptedHost io;
    io.host = admits(key_of(8));
    HandshakeStart s = start();
    s.preset_key = s.key = key_of(8);
    s.key_known = true;
    const auto result = handshake(s, io);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->store);  // a cloud key is never written down
  }
}

TEST(Handshake, CodeKeyIsReplacedByAStoredKey) {
  ScriptedHost io;
  io.host = admits(key_of(5));
  HandshakeStart s = start();
  // key_known stays false, which lets a key stored for the answering host take this one's place.
  // The code is then not used for pairing either.
  s.key = key_of(6);  // the invite code's key, not known
  s.invite_code = "ZEPA-CODE";
  s.stored[77] = key_of(5);
  const auto result = handshake(s, io);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->key, key_of(5));
  EXPECT_TRUE(io.passwords.empty());
}

TEST(Handshake, WaitingIsShownOnceAndExtendsTheDeadline) {
  ScriptedHost io;
  int answers = 0;
  io.host = [&](const std::optional<PairingKey>&) -> std::optional<Answer> {
    ++answers;
    io.clock += 600ms;
    // The 39 waiting answers alone take 39 * 600 ms = 23.4 s, far beyond the 6 s deadline, so each
    // must extend it. The two lines must still appear only once.
    return config(answers < 40 ? 3 : 0);  // about 40 s of waiting, then accepted
  };
  HandshakeStart s = start();
  s.key = key_of(1);
  s.key_known = true;
  const auto result = handshake(s, io);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(io.lines, (std::vector<std::string>{std::string(status::SOMEONE_PLAYING), std::string(status::WAITING)}));
}

TEST(Handshake, RefusalsAndBusy) {
  struct Case {
    std::uint8_t status;
    std::optional<std::uint64_t> own_id;
    const char* failure;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {2, std::nullopt, "the PC is already streaming to another device", {}},
      {4, std::nullopt, "the PC owner declined", {}},
      {4, 78, "the PC owner declined", {}},
      {4, 77, "that is this PC: play on it from another device", {"@samepc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    ScriptedHost io;
    // A declined answer counts as this PC only if the host's id, 77 here, equals the player's own.
    // Id 78 or no id gives the plain refusal.
    io.own_id = c.own_id;
    io.host = [&](const std::optional<PairingKey>&) { return config(c.status); };
    const auto result = handshake(start(), io);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.failure);
    EXPECT_EQ(io.lines, c.lines);
  }
}

TEST(ChooseKey, PresetThenDiscoveredStoredThenCode) {
  std::map<std::uint64_t, PairingKey> stored{{5, key_of(5)}};
  EXPECT_EQ(choose_key(key_of(1), 5, stored, key_of(2)).key, key_of(1));
  EXPECT_TRUE(choose_key(key_of(1), 5, stored, key_of(2)).known);
  EXPECT_EQ(choose_key(std::nullopt, 5, stored, key_of(2)).key, key_of(5));
  // Host 6 has no stored key, so the code's key is used. It is marked as not known, so that the
  // handshake may still replace it with a stored one.
  const KeyChoice code = choose_key(std::nullopt, 6, stored, key_of(2));
  EXPECT_EQ(code.key, key_of(2));
  EXPECT_FALSE(code.known);
  EXPECT_FALSE(choose_key(std::nullopt, std::nullopt, stored, std::nullopt).key);
}

}  // namespace
}  // namespace zepa::client
