/*
 * Drives the capture loop against a scripted desktop and checks what reaches the encoder, the
 * output and the shared state. The first tests call the timing functions directly; the rest set up
 * a FakeDesktop, start VideoFakes over it, wait until enough has been recorded, stop the stream
 * and compare the records. Requests travel the other way through `fakes.shared`, whose flags the
 * loop picks up while it runs. Submission times lie on the fake's 4 ms acquire grid, so gaps
 * between frames can be compared exactly. Scripts and refusals have to be in place before `start`.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "host/video/capture.hpp"
#include "host/video/shards.hpp"
#include "support/temp_dir.hpp"
#include "support/video_fakes.hpp"

namespace zepa::host::stream {
namespace {

using test::FakeDesktop;
using test::VideoFakes;
using namespace std::chrono_literals;

// The base case for most tests: 20,000 kbps, with HEVC and 4:4:4 both off. Tests that need another
// rate or codec change a copy.
const StreamParams P1080{1920, 1080, 60, 20000, false, false};

// Compares whole lines, so the trailing newline has to be part of the wanted text.
bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Both results round down: 1,000,000 / 60 gives 16,666, and nine tenths of that gives 14,999. The
// gate sits a little below the period so that a frame arriving slightly early still passes. A rate
// of 0 yields the period of one frame a second instead of a division by zero.
TEST(CaptureLoop, PeriodAndGate) {
  EXPECT_EQ(frame_period_us(60), 16'666u);
  EXPECT_EQ(gate_us(frame_period_us(60)), 14'999u);
  EXPECT_EQ(frame_period_us(0), 1'000'000u);
}

TEST(CaptureLoop, GateRules) {
  struct Case {
    GateInput in;
    bool want;
  };
  // Times are in microseconds and the limits are inclusive: 14,999 opens a 14,999 gate and 14,998
  // does not. With the fourth flag set the gate opens at 8,000, well before the normal one. With
  // neither the third nor the fourth flag, a frame is repeated at 500,000. The first row shows
  // that waiting long enough does not help while there is no image to send.
  const Case cases[] = {
      {{false, false, true, true, 600'000, 14'999}, false},  // no image since (re)open
      {{true, false, false, false, 500'000, 14'999}, true},   // missing: black every 500 ms
      {{false, true, true, false, 14'998, 14'999}, false},
      {{false, true, true, false, 14'999, 14'999}, true},
      {{false, true, false, true, 7'999, 14'999}, false},
      {{false, true, false, true, 8'000, 14'999}, true},
      {{false, true, false, false, 499'999, 14'999}, false},
      {{false, true, false, false, 500'000, 14'999}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gate_open(cases[i].in), cases[i].want);
  }
}

// The gap is the first 4 ms step at or past the gate. At 60 fps the gate is 14,999 us, so 12 ms is
// too early and 16 ms passes; at 30 fps it is just under 30 ms, so 28 fails and 32 passes. A
// static screen falls back to the 500 ms repeat.
TEST(CaptureLoop, FramePacingFollowsTheScreen) {
  struct Case {
    const char* name;
    bool moving;
    std::uint32_t fps;
    std::int64_t gap_ms;  // on the fake desktop's 4 ms acquire grid
  };
  const Case cases[] = {{"static", false, 60, 500}, {"moving 60", true, 60, 16}, {"moving 30", true, 30, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    // A new image on each acquire leaves the gate as the sole limit on the frame rate.
    if (c.moving) desktop.script = [](std::size_t) { return Grab::NewImage; };
    VideoFakes fakes(desktop);
    StreamParams params = P1080;
    params.fps = c.fps;
    fakes.start(params);
    ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 5; }));
    ASSERT_TRUE(fakes.stop());
    const auto& s = desktop.submissions;
    // The encoder starts on a keyframe with a real picture, and the rate arrives in bits: 20,000
    // kbps becomes 20,000,000.
    EXPECT_TRUE(s[0].keyframe);
    EXPECT_FALSE(s[0].black);
    EXPECT_EQ(s[0].bitrate, 20'000'000u);
    for (std::size_t i = 1; i < 5; ++i) {
      EXPECT_FALSE(s[i].keyframe);
      EXPECT_EQ(s[i].ms - s[i - 1].ms, c.gap_ms);
    }
  }
}

TEST(CaptureLoop, KeyframeRequestGoesOutEightMillisecondsAfterTheLastFrame) {
  FakeDesktop desktop;
  VideoFakes fakes(desktop);
  // Asked right after the second frame of a static screen.
  desktop.on_acquire = [&] {
    std::lock_guard lock(desktop.mutex);
    // Holds from the first acquire after the second submission, which makes that submission the
    // start of the measured gap. The hook then removes itself, so the request is made once.
    if (desktop.submissions.size() == 2) {
      fakes.shared->keyframe.store(true);
      desktop.on_acquire = nullptr;
    }
  };
  fakes.start(P1080);
  ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 4; }));
  ASSERT_TRUE(fakes.stop());
  const auto& s = desktop.submissions;
  EXPECT_TRUE(s[2].keyframe);
  // 8 ms is the minimum distance for a requested keyframe and equals two acquire steps. Without
  // the request this static screen would have waited 500 ms.
  EXPECT_EQ(s[2].ms - s[1].ms, 8);
  EXPECT_FALSE(s[3].keyframe);
  // The repeat interval counts from the keyframe, not from the frame before it, and the request
  // does not carry over to this frame.
  EXPECT_EQ(s[3].ms - s[2].ms, 500);
}

// Run with and without codec settings, because an encoder lacking them can neither change its rate
// nor be asked for a keyframe. The requests must be used up in both cases, or the loop would meet
// them again on later frames.
TEST(CaptureLoop, BitrateChangesApplyBeforeTheNextFrame) {
  for (const bool settings : {true, false}) {
    SCOPED_TRACE(settings ? "codec settings" : "none");
    FakeDesktop desktop;
    desktop.codec_settings = settings;
    VideoFakes fakes(desktop);
    desktop.on_acquire = [&] {
      std::lock_guard lock(desktop.mutex);
      if (desktop.submissions.size() != 1) return;
      // 4,294,968 kbps is 4,294,968,000 bits per second, just above the 32-bit maximum, so the
      // encoder must receive 4,294,967,295 and not a small wrapped value.
      fakes.shared->new_kbps.store(4'294'968);
      fakes.shared->keyframe.store(true);
      desktop.on_acquire = nullptr;
    };
    fakes.start(P1080);
    ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 3; }));
    ASSERT_TRUE(fakes.stop());
    EXPECT_EQ(desktop.bitrates, settings ? std::vector<std::uint32_t>{4'294'967'295u} : std::vector<std::uint32_t>{});
    EXPECT_EQ(desktop.submissions[1].keyframe, settings);
    EXPECT_EQ(fakes.shared->new_kbps.load(), 0u);
    EXPECT_FALSE(fakes.shared->keyframe.load());  // cleared even without codec settings
  }
}

TEST(CaptureLoop, LostDuplicationReopensAndResumesWithAKeyframe) {
  FakeDesktop desktop;
  // The first capture loses its duplication on its 50th acquire; the new one shows images.
  std::size_t captures = 0;
  // `n` starts again from 0 with each capture, which is how the script tells the first capture
  // from the reopened one.
  desktop.script = [&](std::size_t n) {
    if (n == 0) ++captures;
    if (captures == 1 && n == 50) return Grab::Lost;
    return (captures == 1 && n == 0) || (captures == 2 && n == 3) ? Grab::NewImage : Grab::Nothing;
  };
  VideoFakes fakes(desktop);
  fakes.start(P1080);
  ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 2; }));
  ASSERT_TRUE(fakes.stop());
  // The order matters: the loop sleeps before it reopens, and a new capture needs its surfaces and
  // rectangles set up again before a frame can go out. Reopening after a loss is not strict,
  // unlike the switch to a chosen screen.
  const std::vector<std::string> want{"open", "surfaces 1 full=false", "rects 0,0,1920,1080 -> 0,0,1920,1080",
                                      "sleep 100", "reopen 1 strict=false", "surfaces 1 full=false",
                                      "rects 0,0,1920,1080 -> 0,0,1920,1080"};
  EXPECT_EQ(desktop.calls, want);
  const auto& s = desktop.submissions;
  // A keyframe is due because the picture starts afresh. It comes at 320 ms, 316 ms after the
  // first frame, so the 500 ms repeat has no part in it.
  EXPECT_TRUE(s[1].keyframe);
  // Lost on the 50th acquire (200 ms), 100 ms asleep, then the fourth acquire of the new one.
  EXPECT_EQ(s[1].ms, 4 + 50 * 4 + 100 + 4 * 4);
}

TEST(CaptureLoop, FollowsAProgramWindowAndBlacksOutWhenItIsGone) {
  FakeDesktop desktop;
  // The name differs from the target in case, so this also checks that programs are matched
  // without regard to it.
  desktop.windows[42] = {"Game.exe", d3d::Rect{100, 50, 1380, 1074}, 1};  // 1280 x 1024 client area
  VideoFakes fakes(desktop);
  // Handle 0 leaves the window to be found by program name; the loop then writes the handle it
  // found, 42, back into the shared target.
  fakes.start({1280, 720, 60, 8000, false, false}, {"game.exe", 0});
  ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 1; }));
  {
    std::lock_guard lock(fakes.shared->target_mutex);
    EXPECT_EQ(fakes.shared->target.window, 42);
  }
  {
    std::lock_guard lock(fakes.shared->mapping_mutex);
    const Mapping& m = fakes.shared->mapping;
    EXPECT_TRUE(m.valid);
    // 1280 x 1024 scaled to a height of 720 is 900 wide, leaving 380 columns to share: the picture
    // runs from 190 to 1090.
    EXPECT_EQ(d3d::Rect(m.picture_left, m.picture_top, m.picture_right, m.picture_bottom), d3d::fit_rect(1280, 1024, 1280, 720));
    EXPECT_EQ(d3d::Rect(m.screen_left, m.screen_top, m.screen_right, m.screen_bottom), d3d::Rect(100, 50, 1380, 1074));
  }
  {
    std::lock_guard lock(desktop.mutex);
    EXPECT_EQ(desktop.calls.back(), "rects 100,50,1380,1074 -> 190,0,1090,720");
    desktop.windows.clear();  // the program quits
  }
  // Two black frames are awaited so that the gap between them can be measured below.
  ASSERT_TRUE(fakes.wait([&] {
    return std::count_if(desktop.submissions.begin(), desktop.submissions.end(), [](auto& s) { return s.black; }) >= 2;
  }));
  ASSERT_TRUE(fakes.stop());
  {
    std::lock_guard lock(fakes.shared->mapping_mutex);
    // With no window there is no screen area that a point in the picture could stand for.
    EXPECT_FALSE(fakes.shared->mapping.valid);
  }
  const auto lines = fakes.out.lines_copy();
  // A state is reported when it changes, not per frame: one line each, although several black
  // frames went out.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "@target state=window\n"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "@target state=missing\n"), 1);
  EXPECT_EQ(desktop.focused, std::vector<std::int64_t>{42});
  // Black frames keep coming every 500 ms while the window is gone.
  const auto& s = desktop.submissions;
  EXPECT_EQ(s[s.size() - 1].ms - s[s.size() - 2].ms, 500);
}

// Each row gives one target and one state of window 7. A target that cannot be shown is `missing`
// and starts the stream with a black frame. Focus is a separate matter: a minimised or nearly
// hidden window is focused to bring it back, while a closed, foreign or unreachable one is left
// alone.
TEST(CaptureLoop, WindowStates) {
  struct Case {
    const char* name;
    const char* target_exe;
    std::int64_t target_window;
    const char* window_exe;  // of handle 7; nothing: no such window
    std::optional<d3d::Rect> rect;
    std::int64_t monitor;
    const char* state;
    bool focused;
  };
  const d3d::Rect inside{0, 0, 800, 600};
  // The screen is 1920 wide, so a left edge of 1905 leaves 15 columns visible and 1904 leaves 16,
  // the least that counts as shown. When a program name and a handle are both given, the window
  // must belong to that program.
  const Case cases[] = {
      {"whole screen", "", 0, nullptr, std::nullopt, 1, "screen", false},
      {"window by handle", "", 7, "a.exe", inside, 1, "window", true},
      {"closed handle", "", 7, nullptr, std::nullopt, 1, "missing", false},
      {"handle of another program", "b.exe", 7, "a.exe", inside, 1, "missing", false},
      {"minimised: focused to restore it", "", 7, "a.exe", std::nullopt, 1, "missing", true},
      {"15 pixels visible", "", 7, "a.exe", d3d::Rect{1905, 0, 2500, 600}, 1, "missing", true},
      {"16 pixels visible", "", 7, "a.exe", d3d::Rect{1904, 0, 2500, 600}, 1, "window", true},
      {"on a screen of another card", "", 7, "a.exe", inside, 9, "missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    if (c.window_exe != nullptr) desktop.windows[7] = {c.window_exe, c.rect, c.monitor};
    VideoFakes fakes(desktop);
    fakes.start(P1080, {c.target_exe, c.target_window});
    ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 1; }));
    ASSERT_TRUE(fakes.stop());
    const auto lines = fakes.out.lines_copy();
    EXPECT_TRUE(has_line(lines, fmt::format("@target state={}\n", c.state)));
    EXPECT_EQ(desktop.focused, c.focused ? std::vector<std::int64_t>{7} : std::vector<std::int64_t>{});
    EXPECT_EQ(desktop.submissions[0].black, std::string_view(c.state) == "missing");
  }
}

TEST(CaptureLoop, NextScreenCyclesThroughTheAdaptersScreens) {
  FakeDesktop desktop;
  // The primary on the right of a second screen.
  desktop.monitors = {{1, 0, 0, 1920, 1080}, {2, -1280, 0, 1280, 1024}};
  desktop.script = [](std::size_t n) { return n == 0 ? Grab::NewImage : Grab::Nothing; };
  VideoFakes fakes(desktop);
  fakes.start(P1080);
  ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 1; }));
  // Starting on screen 1, the first step leads to 2 and the second wraps round to 1.
  for (const std::int64_t to : {2, 1}) {
    // The count is raised before the flag, so a loop that sees `retarget` finds the step already
    // there.
    fakes.shared->next_screen.fetch_add(1);
    fakes.shared->retarget.store(true);
    // A finished switch ends in three calls: reopen, surfaces, rects. The check on the last call
    // comes first, so the index three from the end is used once the setup is complete.
    ASSERT_TRUE(fakes.wait([&] { return !desktop.calls.empty() && desktop.calls.back().starts_with("rects") &&
                                        desktop.calls[desktop.calls.size() - 3] == fmt::format("reopen {} strict=true", to); }));
  }
  {
    std::lock_guard lock(desktop.mutex);
    desktop.other_card.insert(2);
  }
  fakes.shared->next_screen.fetch_add(1);
  fakes.shared->retarget.store(true);
  // The count returns to 0 even though the switch is refused; otherwise the loop would try the
  // same screen again.
  ASSERT_TRUE(fakes.wait([&] { return fakes.shared->next_screen.load() == 0; }));
  const std::size_t before = desktop.submissions.size();
  ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() > before; }));
  ASSERT_TRUE(fakes.stop());
  EXPECT_TRUE(has_line(fakes.out.lines_copy(),
                       "[stream] cannot show that screen (that screen is driven by another graphics card): staying on this one\n"));
  // Nothing follows the refused reopen, neither surfaces nor rects: the running capture stays in
  // use and needs no new keyframe.
  EXPECT_EQ(desktop.calls.back(), "reopen 2 strict=true");
  EXPECT_TRUE(desktop.submissions.back().keyframe == false);
}

TEST(CaptureLoop, EncoderFallbackChain) {
  struct Case {
    const char* name;
    bool hevc, full444;
    std::set<std::string> refuse;
    std::vector<std::string> lines;
    std::uint8_t flags;  // of the first data shard
  };
  const std::string summary = "[stream] 1920x1080 @ 60 fps, 20 Mbps, encoder: Fake Encoder\n";
  // The chain goes from HEVC 4:4:4 to HEVC 4:2:0 to H.264, with one line for each step down.
  // Refusing `hevc` fails the first two steps and so prints two lines. In the last row 4:4:4
  // without HEVC is dropped silently, since no encoder was tried and refused.
  const Case cases[] = {
      {"4:4:4", true, true, {}, {summary, "@encoder Fake Encoder (4:4:4)\n"},
       proto::SHARD_KEYFRAME | proto::SHARD_HEVC | proto::SHARD_FULL_COLOUR},
      {"no 4:4:4", true, true, {"444"},
       {"[stream] 4:4:4 encoder unavailable (no AYUV input), using 4:2:0\n", summary, "@encoder Fake Encoder\n"},
       proto::SHARD_KEYFRAME | proto::SHARD_HEVC},
      {"no HEVC", true, true, {"hevc"},
       {"[stream] 4:4:4 encoder unavailable (no hardware encoder found for this codec), using 4:2:0\n",
        "[stream] HEVC encoder unavailable (no hardware encoder found for this codec), using H.264\n", summary,
        "@encoder Fake Encoder\n"},
       proto::SHARD_KEYFRAME},
      {"H.264 asked", false, true, {}, {summary, "@encoder Fake Encoder\n"}, proto::SHARD_KEYFRAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.refuse = c.refuse;
    VideoFakes fakes(desktop);
    StreamParams params = P1080;
    params.hevc = c.hevc, params.full444 = c.full444;
    fakes.start(params);
    ASSERT_TRUE(fakes.wait([&] { return !fakes.out.shards_copy().empty(); }));
    ASSERT_TRUE(fakes.stop());
    auto lines = fakes.out.lines_copy();
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("@target"); }),
                lines.end());
    EXPECT_EQ(lines, c.lines);
    // Byte 8 of a shard holds its flags. They, the surface format and the shared fields must all
    // describe the encoder in use, not the one asked for.
    EXPECT_EQ(fakes.out.shards_copy()[0][8], c.flags);
    EXPECT_EQ(desktop.calls[1], fmt::format("surfaces 1 full={}", (c.flags & proto::SHARD_FULL_COLOUR) != 0));
    EXPECT_EQ(fakes.shared->hevc.load(), (c.flags & proto::SHARD_HEVC) != 0);
    EXPECT_EQ(fakes.shared->full444.load(), (c.flags & proto::SHARD_FULL_COLOUR) != 0);
  }
}

// Each refusal stops the start at a different step, and the message names that step before the
// cause. H.264 has nothing to fall back to. `stop` must be set here too, or the session loop would
// go on without video.
TEST(CaptureLoop, StartFailuresEndTheStreamWithTheirContext) {
  struct Case {
    std::set<std::string> refuse;
    const char* message;
  };
  const Case cases[] = {
      {{"open"}, "open capture: no display attached"},
      {{"h264"}, "encoder setup: no hardware encoder found for this codec"},
      {{"surfaces"}, "surfaces: output view: out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakeDesktop desktop;
    desktop.refuse = c.refuse;
    VideoFakes fakes(desktop);
    fakes.start(P1080);
    const Status status = fakes.stop();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.message);
    EXPECT_TRUE(fakes.shared->stop.load());
  }
}

TEST(CaptureLoop, EventThreadFramesKeyframesAndParity) {
  test::EnvGuard fec("ZEPA_FEC", "1");
  FakeDesktop desktop;
  // The encoder leaves the parameter sets out of its keyframes, so the sender has to put the
  // sequence header in front itself.
  desktop.inline_sets = false;
  desktop.unit_size = 3000;
  VideoFakes fakes(desktop);
  fakes.start(P1080);
  ASSERT_TRUE(fakes.wait([&] { return desktop.submissions.size() >= 3; }));
  // A submission shows that a frame went in, not that it came out; the output side is waited for
  // separately.
  ASSERT_TRUE(fakes.wait([&] { return fakes.shared->frames.load() >= 2; }));
  ASSERT_TRUE(fakes.stop());
  const auto shards = fakes.out.shards_copy();
  // The keyframe: 3000 bytes + the 11-byte sequence header in front: 3 data shards, 1 parity.
  ASSERT_GE(shards.size(), 4u + 5u);
  EXPECT_EQ(shards[0][0], 1);
  EXPECT_EQ(std::vector<std::uint8_t>(shards[0].begin() + 17, shards[0].begin() + 28),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}));
  EXPECT_EQ(shards[2].size(), 17u + 3011 - 2400);
  EXPECT_EQ(shards[3][8], proto::SHARD_KEYFRAME | proto::SHARD_PARITY);
  // The next frame: id 2, not a keyframe, 3 data shards and one parity shard of 8.
  EXPECT_EQ(shards[4][0], 2);
  EXPECT_EQ(shards[4][8], 0);
  EXPECT_EQ(shards[7][8], proto::SHARD_PARITY);
  // Per frame 3 headers of 17 bytes, 3000 bytes of picture and a 1223-byte parity shard, 4274 in
  // all. The keyframe's extra 11 bytes make this a lower bound.
  EXPECT_GE(fakes.shared->bytes.load(), 2 * (3 * 17 + 3000 + 1223u));
}

TEST(CaptureLoop, EncoderOutputErrorEndsThePipeline) {
  FakeDesktop desktop;
  desktop.output_error = true;
  VideoFakes fakes(desktop);
  fakes.start(P1080);
  ASSERT_TRUE(fakes.wait([&] { return fakes.shared->stop.load(); }));
  // The error comes from the output side: it sets `stop` and is reported as a line, while the
  // capture side still ends without an error of its own.
  EXPECT_TRUE(fakes.stop());
  EXPECT_EQ(fakes.out.errors, std::vector<std::string>{"[stream] encoder output error: the transform broke\n"});
}

TEST(CaptureLoop, AnEncoderThatNeverDrainsIsShutDown) {
  FakeDesktop desktop;
  desktop.drains = false;
  desktop.stall = true;
  VideoFakes fakes(desktop);
  fakes.start(P1080);
  // The stop must come while the encoder's wait is blocked, so the test waits for that state as
  // well as for a first frame.
  ASSERT_TRUE(fakes.wait([&] { return fakes.shared->frames.load() >= 1 && desktop.encoder_waiting; }));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(fakes.stop());
  // An encoder that never reports its drain must not hold up the end of the stream: after a
  // limited wait it is shut down, which releases the blocked thread.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  EXPECT_TRUE(desktop.shut_down);
}

}  // namespace
}  // namespace zepa::host::stream
