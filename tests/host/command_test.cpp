/*
 * Follows a host command from its text to the loop that obeys it. parse_command turns a line into
 * a Command or nothing, read_commands pulls lines from a callback and sends what parses into a
 * CommandChannel, and the receiving side empties that channel with try_receive. The tests take the
 * parser first, then the reader, then the channel under several sending threads.
 */
#include "host/command.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zepa::host {
namespace {

// A compact text form of a parsed command, so one table covers every word.
std::string show(const std::optional<Command>& command) {
  if (!command) return "ignored";
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        // The brackets make blanks left at either end of the name visible. A command type without
        // a branch in this chain shows as "other", which matches no row of the table.
        if constexpr (std::is_same_v<T, Command::Share>) return "share " + std::to_string(c.window) + " [" + c.exe + "]";
        if constexpr (std::is_same_v<T, Command::Accept>) return "accept " + std::to_string(c.token);
        if constexpr (std::is_same_v<T, Command::Deny>) return "deny " + std::to_string(c.token);
        if constexpr (std::is_same_v<T, Command::Kick>) return "kick " + std::to_string(c.token);
        if constexpr (std::is_same_v<T, Command::Kbm>) return "kbm " + std::to_string(c.token) + " " + (c.on ? "1" : "0");
        if constexpr (std::is_same_v<T, Command::Perm>)
          return "perm " + std::to_string(c.token) + " " + c.kind + " " + (c.on ? "1" : "0");
        if constexpr (std::is_same_v<T, Command::Link>) return std::string("link ") + (c.on ? "on" : "off");
        // The outer bytes are enough to show that the hex was read in order and to its end: a room
        // of 00..FF shows as 0/255, and a secret ending in "fE" shows as 254.
        if constexpr (std::is_same_v<T, Command::Cloud>)
          return "cloud " + std::to_string(c.room[0]) + "/" + std::to_string(c.room[15]) + " " +
                 std::to_string(c.secret[31]) + " " + (c.own ? "own" : "friend") + " " + c.relay + " [" + c.from + "]";
        return "other";
      },
      command->what);
}

TEST(HostCommands, ParsesEveryForm) {
  const std::string room = "00112233445566778899aabbccddeeFF";
  // These are 31 of the secret's 32 bytes; each cloud row adds the last two digits, which lets one
  // row end in the bad digit "0g".
  const std::string secret(62, 'a');
  // Tokens are unsigned 64-bit and share's window is signed 64-bit, so each limit is taken and the
  // next number ignored. For kbm and perm only the word "0" means off: "yes" and even "off" switch
  // on. Cloud's own flag works the other way, where only "1" means own and "yes" gives friend. The
  // sender's name loses its hyphen and is cut to 20 characters, so a whole alphabet ends at "t".
  const struct {
    std::string line, parsed;
  } cases[] = {
      {"accept 42", "accept 42"},
      {"  deny +7  ", "deny 7"},
      {"kick 18446744073709551615", "kick 18446744073709551615"},
      {"kick 18446744073709551616", "ignored"},
      {"accept -1", "ignored"},
      {"accept", "ignored"},
      {"accept 4 2", "ignored"},
      {"Accept 42", "ignored"},
      {"kbm 5", "kbm 5 1"},
      {"kbm 5 0", "kbm 5 0"},
      {"kbm 5 yes", "kbm 5 1"},
      {"kbm 5   0", "kbm 5 0"},
      {"kbm x 0", "ignored"},
      {"perm 9 k 0", "perm 9 k 0"},
      {"perm 9 m 1", "perm 9 m 1"},
      {"perm 9 p off extra words", "perm 9 p 1"},
      {"perm 9 x 0", "ignored"},
      {"perm 9 kk 0", "ignored"},
      {"perm 9 k", "ignored"},
      {"perm nine k 0", "ignored"},
      {"share 0", "share 0 []"},
      {"share 0 My Game.exe", "share 0 [My Game.exe]"},
      {"share -123 game.exe", "share -123 [game.exe]"},
      {"share +5  spaced.exe ", "share 5 [spaced.exe]"},
      {"share -9223372036854775808", "share -9223372036854775808 []"},
      {"share 9223372036854775808", "ignored"},
      {"share", "ignored"},
      {"share x.exe", "ignored"},
      {"link on", "link on"},
      {"link new", "link on"},
      {"link off", "link off"},
      {"link", "ignored"},
      {"link maybe", "ignored"},
      {"cloud " + room + " " + secret + "fE 1 relay.example:47820 Ann-Marie_2.x", "cloud 0/255 254 own relay.example:47820 [AnnMarie_2.x]"},
      {"cloud " + room + " " + secret + "00 yes r:1 abcdefghijklmnopqrstuvwxyz more", "cloud 0/255 0 friend r:1 [abcdefghijklmnopqrst]"},
      {"cloud " + room.substr(1) + " " + secret + "00 1 r:1 ann", "ignored"},
      {"cloud " + room + " " + secret + "0g 1 r:1 ann", "ignored"},
      {"cloud " + room + " " + secret + "00 1 r:1", "ignored"},
      {"frobnicate 1", "ignored"},
      {"", "ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(show(parse_command(c.line)), c.parsed);
  }
}

TEST(HostCommands, ReaderSendsEachCommandAndDecodesBadTextLeniently) {
  auto channel = std::make_shared<CommandChannel>();
  // The byte ff is not valid UTF-8 and must arrive as U+FFFD (ef bf bd), while the é before it
  // stays whole. The unknown word sends nothing, and reading goes on to the line after it.
  std::vector<std::string> lines = {"accept 1", "share 0 caf\xc3\xa9\xff.exe", "nonsense", "kick 2"};
  std::size_t next = 0;
  read_commands(*channel, [&]() -> std::optional<std::string> {
    // An empty optional means the input has ended, which makes read_commands return.
    if (next == lines.size()) return std::nullopt;
    return lines[next++];
  });
  std::vector<std::string> got;
  while (auto command = channel->try_receive()) got.push_back(show(command));
  EXPECT_EQ(got, (std::vector<std::string>{"accept 1", "share 0 [caf\xc3\xa9\xef\xbf\xbd.exe]", "kick 2"}));
}

TEST(HostCommands, ReaderStopsWhenTheLoopHasGone) {
  auto channel = std::make_shared<CommandChannel>();
  // The callback below always has another line, so the failed send is the only thing that can end
  // the read.
  channel->drop_receiver();
  int asked = 0;
  read_commands(*channel, [&]() -> std::optional<std::string> {
    ++asked;
    return std::string("accept 1");
  });
  // The loss of the receiver is noticed when sending, so one line is read before the reader stops.
  EXPECT_EQ(asked, 1);
}

TEST(HostCommands, ChannelKeepsEveryProducersCommandsInOrder) {
  auto channel = std::make_shared<CommandChannel>();
  std::vector<std::thread> producers;
  for (std::uint64_t p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      // The token carries its origin: 2003 is the fourth command of producer 2. With 500 commands
      // each, the ranges of 1000 do not overlap.
      for (std::uint64_t i = 0; i < 500; ++i) ASSERT_TRUE(channel->send(Command{Command::Kick{p * 1000 + i}}));
    });
  // All sending is over before the channel is read, so finding it empty means the end and not a
  // pause.
  for (auto& t : producers) t.join();
  // Holds, for each producer, the position of its latest command plus one; 0 means none has
  // arrived.
  std::vector<std::uint64_t> last(4, 0);
  std::size_t count = 0;
  while (auto command = channel->try_receive()) {
    const std::uint64_t token = std::get<Command::Kick>(command->what).token;
    // After 2003 the entry for producer 2 is 4, so a late 2002 would give 3 and fail. Commands of
    // different producers may mix freely.
    EXPECT_GE(token % 1000 + 1, last[token / 1000]);
    last[token / 1000] = token % 1000 + 1;
    ++count;
  }
  // The order check lets gaps pass, so the total of 4 × 500 has to show that nothing was lost.
  EXPECT_EQ(count, 2000u);
}

}  // namespace
}  // namespace zepa::host
