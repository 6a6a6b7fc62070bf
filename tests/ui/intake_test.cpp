/*
 * Checks how lines that begin with @ and a word are folded into HostState and PlayState. The
 * after_ helpers feed lines in order to on_host_line or on_play_line, which change one state in
 * place, so the sequence matters as much as the text. Splitting a line into pairs and converting
 * their values are tested on their own first. The later tests then pin down which fields a line
 * sets, which it resets by leaving them out, and which it leaves alone.
 */
#include "ui/child/intake.hpp"

#include <gtest/gtest.h>

namespace zepa::ui {
namespace {

// Works on a copy of the state passed in, so a test can carry on from an earlier result by handing
// it back.
HostState after_host(std::initializer_list<std::string_view> lines, HostState host = {}) {
  for (const std::string_view line : lines) on_host_line(host, line);
  return host;
}

PlayState after_play(std::initializer_list<std::string_view> lines) {
  PlayState play;
  for (const std::string_view line : lines) on_play_line(play, line);
  return play;
}

// A pair is split at its first equals sign, so b=x=y keeps x=y as its value. A bare word is
// dropped, c= gives an empty value, and keys keep their case. U+3000 separates like a space or
// tab.
TEST(Pairs, SplitAtUnicodeWhiteSpaceAndKeepTheLaterValue) {
  const Pairs map = pairs("a=1\xE3\x80\x80" "b=x=y  bare c=  a=2\tD=Up");
  EXPECT_EQ(map, (Pairs{{"a", "2"}, {"b", "x=y"}, {"c", ""}, {"D", "Up"}}));
  // The name runs to the end of the line: it is trimmed outside but keeps its inner spaces, and it
  // does not appear among the pairs. Without name= the pairs are read as usual and the name is
  // empty.
  const auto [before, name] = with_name("token=7 ip=1.2.3.4 name=  Big  Tablet  ");
  EXPECT_EQ(before, (Pairs{{"token", "7"}, {"ip", "1.2.3.4"}}));
  EXPECT_EQ(name, "Big  Tablet");
  const auto [all, none] = with_name("token=7");
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(none, "");
}

// A value that does not parse or does not fit reads as 0, the same as a missing key, so callers
// cannot tell these apart. 4294967295 is the largest 32-bit value and is kept; one more gives 0. A
// leading plus or zero is accepted.
TEST(Pairs, ValuesReadAsTheirTypeOrZero) {
  const Pairs map = pairs("one=1 zero1=01 plus=+1 two=2 yes=yes big=256 huge=4294967296 max=4294967295 "
                          "neg=-1 f=2.5 fplus=+3 fbad=abc fneg=-0.5 empty=");
  const std::pair<const char*, std::uint8_t> bytes[] = {{"one", 1}, {"zero1", 1}, {"plus", 1}, {"two", 2},
                                                        {"yes", 0}, {"big", 0},   {"neg", 0},  {"empty", 0},
                                                        {"missing", 0}};
  for (const auto& [key, value] : bytes) {
    SCOPED_TRACE(key);
    EXPECT_EQ(get<std::uint8_t>(map, key), value);
  }
  EXPECT_EQ(get<std::uint32_t>(map, "max"), 4294967295u);
  EXPECT_EQ(get<std::uint32_t>(map, "huge"), 0u);
  EXPECT_EQ(get<float>(map, "f"), 2.5f);
  EXPECT_EQ(get<float>(map, "fplus"), 3.0f);
  EXPECT_EQ(get<float>(map, "fneg"), -0.5f);
  EXPECT_EQ(get<float>(map, "fbad"), 0.0f);
  EXPECT_EQ(get<std::string>(map, "yes"), "yes");
  EXPECT_EQ(get<std::string>(map, "missing"), "");
}

// Guests are matched by token: a second line for token 7 rewrites that entry in its place instead
// of adding one. Once token 7 leaves, client holds the address of the guest who remains, and it is
// empty when nobody does.
TEST(HostIntake, GuestsArriveAreReplacedAndLeave) {
  HostState host = after_host({"@guest token=7 ip=10.0.0.5 kbm=1 name=Big Tablet"});
  ASSERT_EQ(host.guests.size(), 1u);
  EXPECT_EQ(host.guests[0].name, "Big Tablet");
  // kbm=1 grants both keyboard and mouse, and pad is granted unless the line says otherwise.
  EXPECT_TRUE(host.guests[0].kb && host.guests[0].mouse && host.guests[0].pad);
  EXPECT_FALSE(host.guests[0].owner || host.guests[0].net);
  EXPECT_EQ(host.client, "10.0.0.5");

  host = after_host({"@guest token=7 ip=10.0.0.5 kbm=1 kb=0 name=X", "@guest token=8 ip=10.0.0.6 kbm=0 owner=1 name=Y"},
                    host);
  ASSERT_EQ(host.guests.size(), 2u);
  EXPECT_EQ(host.guests[0].name, "X");
  EXPECT_FALSE(host.guests[0].kb);
  EXPECT_TRUE(host.guests[0].mouse);
  EXPECT_TRUE(host.guests[1].owner);

  host = after_host({"@left token=7"}, host);
  ASSERT_EQ(host.guests.size(), 1u);
  EXPECT_EQ(host.client, "10.0.0.6");
  host = after_host({"@left token=8"}, host);
  EXPECT_EQ(host.client, "");
}

// kbm is read as a number, so 01 counts as set, while kb, mouse and pad count only as exactly 1.
// When kb or mouse is present it overrides kbm, even with a value that does not count: kbm=1 kb=01
// leaves the keyboard off.
TEST(HostIntake, GuestPermissionsAreExactWhileKbmIsAFlag) {
  struct Case {
    const char* line;
    bool kb, mouse, pad;
  };
  const Case cases[] = {
      {"@guest token=1 kbm=01 name=A", true, true, true},
      {"@guest token=1 kbm=0 name=A", false, false, true},
      {"@guest token=1 kbm=1 kb=01 mouse=+1 pad=01 name=A", false, false, false},
      {"@guest token=1 kbm=0 kb=1 mouse=1 pad=0 name=A", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const HostState host = after_host({c.line});
    ASSERT_EQ(host.guests.size(), 1u);
    EXPECT_EQ(host.guests[0].kb, c.kb);
    EXPECT_EQ(host.guests[0].mouse, c.mouse);
    EXPECT_EQ(host.guests[0].pad, c.pad);
  }
}

// A repeated request token replaces the earlier request, so net ends as 0. A @perm line for an
// unknown token changes no one else.
TEST(HostIntake, RequestsPermsAndTheShortLines) {
  HostState host = after_host({"@host name=Rig ip=10.0.0.1 pin=012345", "@request token=9 ip=10.0.0.9 net=1 name=Far One",
                               "@request token=9 ip=10.0.0.9 net=0 name=Far One", "@guest token=7 ip=10.1.1.1 kbm=1 name=G",
                               "@perm token=5 kb=0", "@perm token=7 mouse=1", "@hos", "@target state=window",
                               "@encoder  h264 hardware  ", "@hstats fps=59.9 mbps=x"});
  EXPECT_EQ(host.pin, "012345");
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_FALSE(host.requests[0].net);
  EXPECT_EQ(host.requests[0].name, "Far One");
  // Unlike @guest, @perm treats what it leaves out as refused: mouse=1 alone turns kb and pad off.
  EXPECT_FALSE(host.guests[0].kb);
  EXPECT_TRUE(host.guests[0].mouse);
  EXPECT_FALSE(host.guests[0].pad);
  EXPECT_EQ(host.target, "window");
  EXPECT_EQ(host.encoder, "h264 hardware");
  EXPECT_EQ(host.out_fps, 59.9f);
  EXPECT_EQ(host.mbps, 0.0f);
  host = after_host({"@resolved token=9"}, host);
  EXPECT_TRUE(host.requests.empty());
}

// A second @stream updates the size but not the start time. @ended clears the start time, guests,
// client, target and rates, and keeps the requests, size, encoder and link. The next @stream can
// then start the clock again.
TEST(HostIntake, StreamClockStartsOnceAndEndedKeepsWhatOutlivesAStream) {
  HostState host = after_host({"@stream w=1920 h=1080 fps=60"});
  ASSERT_TRUE(host.started);
  const auto first = *host.started;
  host = after_host({"@stream w=1280 h=720 fps=30", "@request token=9 ip=1.1.1.9 name=R",
                     "@guest token=7 ip=10.1.1.1 name=G", "@hstats fps=30 mbps=8", "@target state=screen",
                     "@encoder hevc", "@link url=https://x"},
                    host);
  EXPECT_EQ(*host.started, first);
  EXPECT_EQ(host.w, 1280u);
  host = after_host({"@ended"}, host);
  EXPECT_FALSE(host.started);
  EXPECT_TRUE(host.guests.empty() && host.client.empty() && host.target.empty());
  EXPECT_EQ(host.out_fps, 0.0f);
  EXPECT_EQ(host.mbps, 0.0f);
  EXPECT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.w, 1280u);
  EXPECT_EQ(host.encoder, "hevc");
  EXPECT_EQ(host.link, "https://x");
  host = after_host({"@stream w=1 h=1 fps=1"}, host);
  EXPECT_TRUE(host.started);
}

// A relay is stored as the edge with a prefix, and a later edge line does not replace it unless
// state=starting has cleared it first. An error drops the link and keeps its text in the state.
// state=off counts anywhere in a line and clears all three fields, but url= is looked at before
// it, so url=state=off is taken as a link. Unknown text changes nothing.
TEST(HostIntake, LinkLinesFollowTheirRulesInOrder) {
  struct Case {
    std::initializer_list<std::string_view> lines;
    const char *link, *state, *edge;
  };
  const Case cases[] = {
      {{"@link relay= 10.0.0.1:47820 ", "@link edge=fra"}, "", "", "relay:10.0.0.1:47820"},
      {{"@link relay=r", "@link state=starting", "@link edge=fra"}, "", "starting", "fra"},
      {{"@link url= https://a.example ", "@link error=no relay"}, "", "error:no relay", ""},
      {{"@link url=https://a", "@link x state=off"}, "", "", ""},
      {{"@link url=https://a", "@link something"}, "https://a", "on", ""},
      {{"@link url=state=off"}, "state=off", "on", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.lines.begin());
    const HostState host = after_host(c.lines);
    EXPECT_EQ(host.link, c.link);
    EXPECT_EQ(host.link_state, c.state);
    EXPECT_EQ(host.link_edge, c.edge);
  }
}

// @connected ends waiting but leaves need_pin set, and @needpin may be followed by other words.
TEST(PlayIntake, ConnectedStatsAndTheFlagsOnlyAStartClears) {
  PlayState play = after_play({"@waiting", "@needpin please", "@connected w=1920 h=1080 fps=60 codec=h264",
                               "@stats fps=59.5 mbps=12.5 latency=3.5 decode=1.5 net=2.5 lost=4 codec=h264",
                               "@rate 5000"});
  EXPECT_TRUE(play.connected && play.need_pin);
  EXPECT_FALSE(play.waiting);
  EXPECT_EQ(play.w, 1920u);
  EXPECT_EQ(play.fps, 60u);
  EXPECT_TRUE(play.started);
  EXPECT_EQ(play.now_fps, 59.5f);
  EXPECT_EQ(play.mbps, 12.5f);
  EXPECT_EQ(play.latency, 3.5f);
  EXPECT_EQ(play.decode, 1.5f);
  EXPECT_EQ(play.net, 2.5f);
  EXPECT_EQ(play.lost, 4u);

  // Each @stats line replaces all the figures: the second has a bad fps and no mbps or lost, so
  // these fall to 0 instead of keeping 9. Shortened words such as @wait set no flag.
  play = after_play({"@stats fps=9 mbps=9 lost=9", "@stats fps=abc", "@wait", "@needpi"});
  EXPECT_EQ(play.now_fps, 0.0f);
  EXPECT_EQ(play.mbps, 0.0f);
  EXPECT_EQ(play.lost, 0u);
  EXPECT_FALSE(play.waiting || play.need_pin);
}

}  // namespace
}  // namespace zepa::ui
