/*
 * Checks both directions of text around a child process. A form's address and PIN go through
 * play_args, which must yield the exact argument list for playing or the error "bad address".
 * Lines built by host_line go through the host's own parse_command, so the two sides cannot drift
 * apart unnoticed. The play_args tests set ZEPA_HOME to a temporary directory for their duration.
 */
#include "ui/child/command.hpp"

#include <gtest/gtest.h>

#include "host/command.hpp"
#include "support/temp_dir.hpp"

namespace zepa::ui {
namespace {

using Args = std::vector<std::string>;

// The target always comes out with a port, and IPv6 in brackets, in lower case and shortened. A
// PIN is passed on as a plain number from 1 to 999999, so "012345" becomes 12345; any other PIN is
// dropped without failing the call.
TEST(PlayArgs, AddressesTakeTheirCanonicalFormAndAValidPin) {
  test::TempDir home;
  test::EnvGuard home_env("ZEPA_HOME", home.utf8());
  test::EnvGuard port_env("ZEPA_PORT", std::nullopt);
  const auto args = [](const std::string& target, std::initializer_list<const char*> pin = {}) {
    Args all{"play", target, "--no-prompt", "--use-settings"};
    all.insert(all.end(), pin.begin(), pin.end());
    return all;
  };
  struct Case {
    const char *addr, *pin;
    Args expected;
  };
  // Of two equally long runs of zeros the first is shortened: 2001:db8:0:0:1:0:0:1 becomes
  // 2001:db8::1:0:0:1.
  const Case cases[] = {
      {"192.168.1.20", "012345", args("192.168.1.20:47810", {"--pin", "12345"})},
      {" 192.168.1.20:5000 ", " +999999 ", args("192.168.1.20:5000", {"--pin", "999999"})},
      {"10.0.0.1", "0", args("10.0.0.1:47810")},
      {"10.0.0.1", "1000000", args("10.0.0.1:47810")},
      {"10.0.0.1", "12a", args("10.0.0.1:47810")},
      {"10.0.0.1", "", args("10.0.0.1:47810")},
      {"10.0.0.1", "1", args("10.0.0.1:47810", {"--pin", "1"})},
      {"[FE80:0:0::1]:47810", nullptr, args("[fe80::1]:47810")},
      {"fe80::1", nullptr, args("[fe80::1]:47810")},
      {"2001:db8:0:0:1:0:0:1", nullptr, args("[2001:db8::1:0:0:1]:47810")},
      {"::ffff:10.0.0.1", nullptr, args("[::ffff:10.0.0.1]:47810")},
      {"1:2:3:4:5:6:7:8", nullptr, args("[1:2:3:4:5:6:7:8]:47810")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    std::map<std::string, std::string> form{{"addr", c.addr}};
    // A null pin leaves the field out of the form, which is a different case from an empty one.
    if (c.pin) form["pin"] = c.pin;
    const auto got = play_args(form);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.expected);
  }
  {
    // Only an address without a port of its own takes the one from ZEPA_PORT.
    test::EnvGuard other_port("ZEPA_PORT", "5555");
    EXPECT_EQ((*play_args({{"addr", "10.0.0.1"}}))[1], "10.0.0.1:5555");
  }
}

// An invite loses its surrounding spaces and goes without the PIN, even a valid one.
TEST(PlayArgs, InvitesGoAsTypedAndEverythingElseIsABadAddress) {
  test::TempDir home;
  test::EnvGuard home_env("ZEPA_HOME", home.utf8());
  const std::string code = "ZEPA-000G-40R4-0M30-E209-185G-R38E-1W";
  const auto invite = play_args({{"addr", " " + code + " "}, {"pin", "1234"}});
  ASSERT_TRUE(invite) << invite.error().message;
  EXPECT_EQ(*invite, (Args{"play", code, "--no-prompt", "--use-settings"}));
  for (const char* addr : {"", "desk-pc", "desk-pc:47810", "1.2.3", "1.2.3.4:", "1.2.3.4:70000", "[::1]", "::1::2",
                           "1:2:3:4:5:6:7:8:9", "12345::1"}) {
    SCOPED_TRACE(addr);
    // The PIN is valid here, so the refusal can come only from the address.
    const auto got = play_args({{"addr", addr}, {"pin", "1"}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "bad address");
  }
}

TEST(HostLines, ReadBackByTheHostAsTheirCommands) {
  using Command = host::Command;
  const auto parsed = [](const std::string& line) {
    auto command = host::parse_command(line);
    EXPECT_TRUE(command) << line;
    // A line that fails to parse yields an unrelated command, so the std::get that follows throws
    // instead of reading an empty result.
    return command ? std::move(command->what) : decltype(Command::what)(Command::ClipboardChanged{});
  };
  const auto share = std::get<Command::Share>(parsed(host_line::share(-42, "My Game.exe")));
  EXPECT_EQ(share.window, -42);
  EXPECT_EQ(share.exe, "My Game.exe");
  // The space after the window stays even when the name is empty.
  EXPECT_EQ(host_line::share(0, ""), "share 0 ");
  EXPECT_EQ(std::get<Command::Share>(parsed(host_line::share(0, WAITING_FOR_GAME))).exe, WAITING_FOR_GAME);
  // The largest 64-bit token must survive the trip unchanged.
  EXPECT_EQ(std::get<Command::Accept>(parsed(host_line::guest("accept", "18446744073709551615"))).token,
            18446744073709551615u);
  EXPECT_EQ(std::get<Command::Deny>(parsed(host_line::guest("deny", "5"))).token, 5u);
  EXPECT_EQ(std::get<Command::Kick>(parsed(host_line::guest("kick", "6"))).token, 6u);
  const auto kbm = std::get<Command::Kbm>(parsed(host_line::kbm("7", false)));
  EXPECT_EQ(kbm.token, 7u);
  EXPECT_FALSE(kbm.on);
  const auto perm = std::get<Command::Perm>(parsed(host_line::perm("8", 'p', true)));
  EXPECT_EQ(perm.kind, 'p');
  EXPECT_TRUE(perm.on);
  EXPECT_TRUE(std::get<Command::Link>(parsed(std::string(host_line::LINK_NEW))).on);
  EXPECT_FALSE(std::get<Command::Link>(parsed(std::string(host_line::LINK_OFF))).on);
  // Both are hex text: each pair of digits makes one byte, so "aa" is read back as 0xAA below.
  const std::string room(32, 'a'), secret(64, '0');
  const auto cloud = std::get<Command::Cloud>(parsed(host_line::cloud(room, secret, true, "10.0.0.1:47820", "Sam")));
  EXPECT_TRUE(cloud.own);
  EXPECT_EQ(cloud.relay, "10.0.0.1:47820");
  EXPECT_EQ(cloud.from, "Sam");
  EXPECT_EQ(cloud.room[0], 0xAA);
}

}  // namespace
}  // namespace zepa::ui
