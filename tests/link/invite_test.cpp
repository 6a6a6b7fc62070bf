/*
 * Checks that whatever a host hands out can be read back by the guest. A room is written either as
 * a typed code of 26 characters or as a link carrying a secret, and both end up as an Invite with
 * an optional tunnel host and relay route. The tests pin the code alphabet and the derived room id
 * with known answers, then run tables of accepted and rejected texts through normalize_code,
 * find_code and parse. Hosted closes the circle by building invites that parse must turn back into
 * the same parts. The last test covers the flag a RelayRoom raises when it is given up.
 */
#include "link/invite.hpp"

#include <gtest/gtest.h>

#include "link/hosted.hpp"
#include "os/file.hpp"
#include "proto/util.hpp"
#include "support/hex.hpp"
#include "support/temp_dir.hpp"

namespace zepa::link {
namespace {

// The 26 characters carry the 16 bytes from counting(): 128 bits at 5 per character fill 25
// characters and leave 3 bits, which the last one holds with two zero bits behind them.
constexpr std::string_view CODE = "000G40R40M30E209185GR38E1W";
constexpr std::string_view DISPLAY = "ZEPA-000G-40R4-0M30-E209-185G-R38E-1W";

RoomId counting() {
  RoomId bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(InviteCode, KnownAnswers) {
  EXPECT_EQ(make_code(counting()), DISPLAY);
  // The room id is derived from the normalized code. It is not the bytes 00 01 02 and so on that
  // the code was made from.
  EXPECT_EQ(test::hex_of(code_room(CODE)), "5e2c0228ceafb84ec967c008c4cbc9d1");
  RoomId ones{};
  ones.fill(0xff);
  // All bits set show the padding: 25 groups of 11111 give Z, and the last group 11100 is 28,
  // which is W.
  EXPECT_EQ(make_code(ones), "ZEPA-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZW");
  EXPECT_EQ(new_secret(counting()), "AARBQzMONluMUJxQMD0THd");
  // Sixteen bytes in base64 without padding take 22 characters, because 128 bits at 6 per
  // character need 21 full ones and a part.
  EXPECT_EQ(new_secret().size(), 22u);
  EXPECT_EQ(normalize_code(make_code(ones)), "ZZZZZZZZZZZZZZZZZZZZZZZZZW");
}

TEST(InviteCode, NormalizesEveryWayOfWritingIt) {
  struct Case {
    std::string text;
    std::optional<std::string_view> code;
  };
  const std::string lower = "zepa-000g-40r4-0m30-e209-185g-r38e-1w";
  // Spaces, a trailing newline and several kinds of dash are skipped, but a tab is not. The join
  // prefix is accepted in all lower or all upper case, not mixed. A rejected text gives nullopt,
  // never a partly cleaned code.
  const Case cases[] = {
      {std::string(DISPLAY), CODE},
      {lower, CODE},
      {"  ZEPA 000G 40R4 0M30 E209 185G R38E 1W \n", CODE},
      {"ZEPA\u2013000G\u201340R4\u20100M30\u2015E209-185G-R38E-1W", CODE},
      {std::string(CODE), CODE},
      {"zepa-ooog-4or4-om3o-e2o9-i85g-r38e-lw", CODE},  // i, l, o read as 1, 1, 0
      {"zepa://join/" + std::string(DISPLAY), CODE},
      {"ZEPA://JOIN/" + lower, CODE},
      {"Zepa://Join/" + std::string(DISPLAY), std::nullopt},
      {"ZEPA-000G-40R4-0M30-E209-185G-R38E-1U", std::nullopt},  // U is no code character
      {"ZEPA-000G-40R4-0M30-E209-185G-R38E-1", std::nullopt},   // 25
      {"ZEPA-000G-40R4-0M30-E209-185G-R38E-1WW", std::nullopt},  // 27
      {"ZEPA", std::nullopt},
      {"ZEPA-", std::nullopt},
      {"", std::nullopt},
      {"ZEPA-000G\t40R4-0M30-E209-185G-R38E-1W", std::nullopt},
      {"ZEPA-000G\u201640R4-0M30-E209-185G-R38E-1W", std::nullopt},  // U+2016 is not a dash
      {"ZEPA-000G-40R4-0M30-E209-185G-R38E-1\xC3\xA9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_code(c.text), c.code);
  }
}

TEST(InviteCode, FindsOnlyTheFirstCodeOfAShortText) {
  const std::string sentence = "join me: " + std::string(DISPLAY) + ", see you";
  EXPECT_EQ(find_code(sentence), CODE);
  EXPECT_EQ(find_code("zepa-000g-40r4-0m30-e209-185g-r38e-1w."), CODE);
  std::string padded = sentence;
  // One character past the limit of 2000 must hide a code that stands near the start. Cutting a
  // single space below makes the same text searchable again.
  padded.resize(2001, ' ');
  EXPECT_EQ(find_code(padded), std::nullopt);
  padded.resize(2000);
  EXPECT_EQ(find_code(padded), CODE);
  // The first thing that looks like a code decides: ZEPA-NOPE is invalid, so the valid code after
  // it isn't tried.
  EXPECT_EQ(find_code("ZEPA-NOPE and " + std::string(DISPLAY)), std::nullopt);
  EXPECT_EQ(find_code("no code here"), std::nullopt);
}

// Exactly 16 characters, the shortest secret the cases below accept, and it includes the - and _
// of the URL-safe alphabet. Dropping one character makes the link invalid.
const std::string K16 = "abcdefghijklmn-_";
const std::string ROOM_HEX = "00112233445566778899aabbccddeeff";
const std::string C64 = std::string(64, 'A');

RoomId room_of(std::string_view hex) { return test::hex_array<16>(hex); }

TEST(InviteParse, LinkForms) {
  struct Case {
    std::string text;
    std::optional<Invite> invite;
  };
  const RelayRoute relay{"relay.example:9", room_of(ROOM_HEX)};
  const std::string host119(119, 'h'), host120(120, 'h');
  CloudSecret c{};
  c.fill(0xAA);
  // Faults differ in weight. A bad or incomplete r only drops the relay route, leaving the tunnel
  // usable, while a bad c or s, a trailing & or a short k rejects the whole link. An r without an
  // s is also dropped, as a room needs a server. Hosts and relay names may have 119 characters but
  // not 120. In the zepa form the relay stands where the host would, so r is required there and a
  // later s changes nothing.
  const Case cases[] = {
      {"https://t.example/#k=" + K16, Invite{K16, "t.example", std::nullopt, std::nullopt}},
      {" https://t.example///#k=" + K16 + " ", Invite{K16, "t.example", std::nullopt, std::nullopt}},
      {"https://t.example:8443/#k=" + K16 + "&r=" + ROOM_HEX + "&s=relay.example:9",
       Invite{K16, "t.example:8443", relay, std::nullopt}},
      {"https://t.example/#k=" + K16 + "&r=" + ROOM_HEX.substr(1) + "&s=relay.example:9",
       Invite{K16, "t.example", std::nullopt, std::nullopt}},
      {"https://t.example/#k=" + K16 + "&r=" + ROOM_HEX, Invite{K16, "t.example", std::nullopt, std::nullopt}},
      // A later invalid r clears the room; a later k replaces the earlier one.
      {"https://t.example/#r=" + ROOM_HEX + "&s=relay.example:9&k=" + K16 + "&r=zz",
       Invite{K16, "t.example", std::nullopt, std::nullopt}},
      {"https://t.example/#k=" + std::string(20, 'x') + "&k=" + K16, Invite{K16, "t.example", std::nullopt, std::nullopt}},
      {"https://t.example/#k=" + K16 + "&r=" + ROOM_HEX.substr(0, 30) + "\xC3\xA9",
       Invite{K16, "t.example", std::nullopt, std::nullopt}},
      {"https://t.example/path#k=" + K16, std::nullopt},
      {"https://t.example/#K=" + K16, std::nullopt},
      {"https://t.example/#x=" + K16, std::nullopt},
      {"https://t.example/#k=" + K16 + "&", std::nullopt},
      {"https://t.example/#k=" + K16.substr(1), std::nullopt},
      {"https://t.example/#k=" + K16 + "&c=" + C64.substr(1), std::nullopt},  // a bad c voids all
      {"https://t.example/#k=" + K16 + "&s=bad/relay", std::nullopt},
      {"https://t.example/#k=" + K16 + "&s=" + host120, std::nullopt},
      {"https://t.example/#r=" + ROOM_HEX, std::nullopt},  // neither k nor c
      {"https://t.example#", std::nullopt},
      {"https://t.example", std::nullopt},
      {"HTTPS://t.example/#k=" + K16, std::nullopt},
      {"http://t.example/#k=" + K16, std::nullopt},
      {"https://" + host119 + "/#k=" + K16, Invite{K16, host119, std::nullopt, std::nullopt}},
      {"https://" + host120 + "/#k=" + K16, std::nullopt},
      {"https://t.example/#k=" + K16 + "&r=" + ROOM_HEX + "&s=" + host119,
       Invite{K16, "t.example", RelayRoute{host119, room_of(ROOM_HEX)}, std::nullopt}},
      {"zepa://relay.example:9/#k=" + K16 + "&r=" + ROOM_HEX, Invite{K16, std::nullopt, relay, std::nullopt}},
      {"zepa://relay.example:9/#k=" + K16 + "&r=" + ROOM_HEX + "&s=other.example",
       Invite{K16, std::nullopt, relay, std::nullopt}},
      {"zepa://relay.example:9/#k=" + K16, std::nullopt},
      {"zepa://relay.example:9/#c=" + std::string(64, 'a') + "&r=" + ROOM_HEX, Invite{"", std::nullopt, relay, c}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Links carry their own relay, so "unused:1" must not turn up in a result. Only codes fall
    // back on this argument.
    EXPECT_EQ(parse(c.text, "unused:1"), c.invite);
  }
}

TEST(InviteParse, ACodeIsNeverALinkAndNamesTheConfiguredRelay) {
  // A code names no server, so the route combines the relay given here with the room derived from
  // the code.
  const auto given = parse(DISPLAY, "relay.test:5");
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, (Invite{std::string(CODE), std::nullopt, RelayRoute{"relay.test:5", code_room(CODE)}, std::nullopt}));

  test::TempDir home;
  // Points the settings lookup at an empty folder, so the tester's own settings can't influence
  // the result.
  test::EnvGuard guard("ZEPA_HOME", home.utf8());
  const std::string settings = os::join_path(home.utf8(), "settings.txt");
  struct Case {
    std::optional<std::string> file;
    std::string relay;
  };
  // The case without a file has to stay first, because files are not removed between rounds. The
  // others show that spaces around the value are trimmed and that an empty, absent or undecodable
  // setting yields the default relay.
  const Case cases[] = {
      {std::nullopt, "relay.zepa.app:47820"},
      {"relay_server=  127.0.0.1:4000 \n", "127.0.0.1:4000"},
      {"relay_server=\n", "relay.zepa.app:47820"},
      {"name=x\n", "relay.zepa.app:47820"},
      {std::string("relay_server=127.0.0.1:4000\n\xff"), "relay.zepa.app:47820"},  // unreadable: not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    if (c.file) {
      ASSERT_TRUE(os::write_file_atomic(settings, *c.file));
    }
    // Without a second argument, parse takes the relay from the settings, which are read afresh in
    // each round.
    const auto invite = parse("zepa://join/" + std::string(DISPLAY));
    ASSERT_TRUE(invite);
    ASSERT_TRUE(invite->relay);
    EXPECT_EQ(invite->relay->server, c.relay);
  }
}

TEST(Hosted, EveryInviteParsesBackToItsRouteAndSecret) {
  const RoomId room = room_of(ROOM_HEX);
  // Builds a new RelayRoom on each call, with its own flag that nobody watches, because only the
  // server and room matter in this test.
  const auto hosted_room = [&] { return RelayRoom("relay.example:9", std::make_shared<std::atomic<bool>>(false), room); };
  const std::string secret = new_secret(counting());

  Hosted code;
  code.k = std::string(CODE);
  code.code = std::string(DISPLAY);
  code.room = hosted_room();
  EXPECT_EQ(code.invite(), DISPLAY);
  // The parsed room is code_room(CODE), not the room stored in the Hosted value. A code leaves no
  // space for a separate room id, so the guest derives it.
  EXPECT_EQ(parse(code.invite(), "relay.example:9"),
            (Invite{std::string(CODE), std::nullopt, RelayRoute{"relay.example:9", code_room(CODE)}, std::nullopt}));

  Hosted tunnel;
  tunnel.url = "https://t.example";
  tunnel.k = secret;
  EXPECT_EQ(tunnel.invite(), "https://t.example/#k=" + secret);
  EXPECT_EQ(parse(tunnel.invite(), "x"), (Invite{secret, "t.example", std::nullopt, std::nullopt}));

  // Adding a room to the tunnel keeps its address and secret and appends the relay as a second way
  // in.
  tunnel.room = hosted_room();
  EXPECT_EQ(parse(tunnel.invite(), "x"),
            (Invite{secret, "t.example", RelayRoute{"relay.example:9", room}, std::nullopt}));

  // With no tunnel address the link switches to the zepa form, and the relay server takes the
  // host's place.
  Hosted relay_only;
  relay_only.k = secret;
  relay_only.room = hosted_room();
  EXPECT_EQ(relay_only.invite(), "zepa://relay.example:9/#k=" + secret + "&r=" + ROOM_HEX);
  EXPECT_EQ(parse(relay_only.invite(), "x"), (Invite{secret, std::nullopt, RelayRoute{"relay.example:9", room}, std::nullopt}));
}

TEST(RelayRoomRecord, DroppingOrReplacingItRaisesOnlyItsOwnFlag) {
  auto first = std::make_shared<std::atomic<bool>>(false);
  auto second = std::make_shared<std::atomic<bool>>(false);
  {
    // Destroying a RelayRoom raises its flag, but a moved-from one has given that duty away. So
    // room.reset() must leave the first flag down even though it destroys the emptied object.
    std::optional<RelayRoom> room(RelayRoom("r", first, RoomId{}));
    RelayRoom moved(std::move(*room));
    room.reset();
    EXPECT_FALSE(first->load());
    // Assigning over a live record gives up the old room at once, raising the first flag, while
    // the second stays down until the scope ends.
    moved = RelayRoom("r", second, RoomId{});
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(second->load());
  }
  EXPECT_TRUE(second->load());
}

}  // namespace
}  // namespace zepa::link
