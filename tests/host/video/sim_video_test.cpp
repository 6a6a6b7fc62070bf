// The native video platform end to end in one process: synthetic screen, CPU converter and
// stand-in encoder under the real capture loop, every frame reassembled and checked.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "host/video/capture.hpp"
#include "host/video/shards.hpp"
#include "host/video/sim_video.hpp"
#include "sim/sim_unit.hpp"
#include "support/temp_dir.hpp"

namespace zepa::host::stream {
namespace {

using namespace std::chrono_literals;

// One reassembled access unit. The arrival time is taken when its last data shard comes in, so the
// gap between two frames can be measured.
struct Frame {
  std::uint32_t id = 0;
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> unit;
  std::chrono::steady_clock::time_point arrived;
};

// Reassembles whole frames from data shards (parity shards are counted only).
class Receiver final : public VideoOutput {
 public:
  // Ids start at 1, which the first test relies on when it expects i + 1. Unlike the methods
  // below, this takes no lock, so calls to it must not overlap.
  std::uint32_t next_frame_id() override { return ++ids_; }
  void send(std::span<const std::uint8_t> s) override {
    std::lock_guard lock(mutex_);
    // The header is little-endian: bytes 0 to 3 hold the frame id, 4 and 5 the shard index, 6 and
    // 7 the shard count, 8 the flags. Bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The top byte is
    // widened to unsigned first, because shifting a promoted int by 24 could reach the sign bit.
    const std::uint32_t id = s[0] | s[1] << 8 | s[2] << 16 | std::uint32_t{s[3]} << 24;
    const std::uint16_t index = static_cast<std::uint16_t>(s[4] | s[5] << 8);
    const std::uint16_t count = static_cast<std::uint16_t>(s[6] | s[7] << 8);
    // Parity shards leave before partial_ is touched, so their payload never mixes with picture
    // data.
    if (s[8] & proto::SHARD_PARITY) {
      ++parity;
      return;
    }
    // Payloads are joined in order of arrival, with no sorting by index, so the data shards of a
    // frame have to come in order.
    auto& part = partial_[id];
    part.insert(part.end(), s.begin() + proto::SHARD_HEADER_SIZE, s.end());
    // The index counts from zero: of 3 shards, index 2 completes the frame. Both values promote to
    // int, so index + 1 cannot wrap at 65535.
    if (index + 1 == count) {
      // The bytes are moved out before the erase, since part refers to the map entry that the
      // erase destroys. The flags kept are those of the last shard.
      frames.push_back({id, s[8], std::move(part), std::chrono::steady_clock::now()});
      partial_.erase(id);
    }
  }
  void line(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines.emplace_back(text);
  }
  // Errors join the ordinary lines, so a test that picks a line by index counts both kinds.
  void error_line(std::string_view text) override { line(text); }
  std::size_t frame_count() {
    std::lock_guard lock(mutex_);
    return frames.size();
  }

  // Guards the frames, lines, parity count and partial frames while the loop runs. Tests read them
  // without it only after stop() has joined the thread.
  std::mutex mutex_;
  std::vector<Frame> frames;
  std::vector<std::string> lines;
  std::size_t parity = 0;

 private:
  std::uint32_t ids_ = 0;
  std::map<std::uint32_t, std::vector<std::uint8_t>> partial_;
};

// Runs the capture loop on its own thread with rx_ as the output. A test sets its extra variables,
// calls start(), waits for frames, then calls stop(). Only after that are status_ and the received
// data read directly.
class SimVideo : public testing::Test {
 protected:
  void start(StreamParams params) {
    // The parameters are captured by value, as the caller's may be gone before the thread uses
    // them.
    thread_ = std::thread([this, params] { status_ = run_inner(*platform_, rx_, *shared_, params, clock_); });
  }
  bool wait_frames(std::size_t n, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // A raised stop flag also ends the wait, so a loop that is already over does not cost the full
    // limit. The frame count alone decides the result.
    while (rx_.frame_count() < n && std::chrono::steady_clock::now() < until && !shared_->stop.load()) {
      std::this_thread::sleep_for(2ms);
    }
    return rx_.frame_count() >= n;
  }
  Status stop() {
    // The flag has to be raised before the join, which waits for the loop to return. The join also
    // makes the thread's write to status_ visible here.
    shared_->stop.store(true);
    thread_.join();
    return status_;
  }

  // Members are built in this order: the directory before the log path inside it, and both
  // variables before the platform is made.
  test::TempDir dir_;
  test::EnvGuard screens_{"ZEPA_SIM_SCREENS", "640x360@0,0"};
  test::EnvGuard log_{"ZEPA_SIM_LOG", (dir_.path() / "sim.log").string()};
  std::unique_ptr<VideoPlatform> platform_ = std::move(make_platform().value());
  Receiver rx_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>(ShareTarget{});
  os::SystemClock clock_;
  std::thread thread_;
  Status status_;
};

// The picture is half the simulated screen in each direction, at 60 fps. The rate is in kilobits:
// 2000 comes back from the units as 2,000,000. Both switches off means H.264 in 4:2:0.
const StreamParams SMALL{320, 180, 60, 2000, false, false};

TEST_F(SimVideo, EveryFrameArrivesWholeFromAKeyframeOn) {
  start(SMALL);
  ASSERT_TRUE(wait_frames(10));
  ASSERT_TRUE(stop());
  // One chain takes all units in order, so each is judged against those before it.
  sim::ReferenceChain chain;
  for (std::size_t i = 0; i < rx_.frames.size(); ++i) {
    SCOPED_TRACE(i);
    const Frame& f = rx_.frames[i];
    EXPECT_EQ(f.id, i + 1);
    const auto info = sim::check_unit(f.unit, false);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->keyframe, (f.flags & proto::SHARD_KEYFRAME) != 0);
    EXPECT_TRUE(chain.accept(*info));
    EXPECT_EQ(info->bitrate, 2'000'000u);
    EXPECT_EQ(info->width, 320u);
    EXPECT_GT(info->luma_max, 16);  // a picture, not black
  }
  EXPECT_TRUE(rx_.frames[0].flags & proto::SHARD_KEYFRAME);
  EXPECT_TRUE(has_parameter_sets(std::span(rx_.frames[0].unit).first(96), false));
  EXPECT_FALSE(rx_.frames[1].flags & proto::SHARD_KEYFRAME);
  EXPECT_EQ(rx_.parity, 0u);
  const std::vector<std::string> head{"[stream] 320x180 @ 60 fps, 2 Mbps, encoder: ZEPA stand-in encoder\n",
                                      "@encoder ZEPA stand-in encoder\n", "@target state=screen\n"};
  EXPECT_EQ(std::vector<std::string>(rx_.lines.begin(), rx_.lines.begin() + 3), head);
}

// The surfaces convert a ring entry again only where the screen changed since its last
// pass; each entry must still hold the whole conversion of the latest image, also after the
// shared part moves.
TEST_F(SimVideo, EveryRingEntryHoldsTheWholeConversionOfTheLatestImage) {
  // At this rate a new image should be due at every acquire(), which the assertion on NewImage
  // needs.
  test::EnvGuard fps("ZEPA_SIM_SCREEN_FPS", "1000000");
  for (const bool full444 : {false, true}) {
    SCOPED_TRACE(full444);
    auto capture = platform_->open_capture();
    ASSERT_TRUE(capture);
    auto surfaces = platform_->make_surfaces(**capture, {320, 180, 60, 2000, full444, full444});
    ASSERT_TRUE(surfaces);
    Surfaces& s = **surfaces;
    s.set_rects({0, 0, 640, 360}, {0, 0, 320, 180});
    for (std::size_t image = 0; image < 4 * RING_SIZE; ++image) {
      SCOPED_TRACE(image);
      // The move comes one image into the third round, so entry 0 was just converted with the old
      // rectangle and must pick up the new one a round later.
      if (image == 2 * RING_SIZE + 1) s.set_rects({10, 20, 330, 200}, {0, 0, 320, 180});
      const auto grab = (*capture)->acquire(s, 100ms);
      ASSERT_TRUE(grab && *grab == Grab::NewImage);
      const std::size_t entry = image % RING_SIZE;
      const auto& picture = dynamic_cast<const sim::CpuPicture&>(s.input(entry)).picture;
      ASSERT_TRUE(s.convert(entry));
      // This has to be a copy, because picture refers to the live entry. Painting it black forces
      // the second conversion to rebuild everything, so any area the first one left stale shows as
      // a difference.
      const auto converted = picture.bytes;
      s.paint_black(entry);
      ASSERT_TRUE(s.convert(entry));
      EXPECT_EQ(converted, picture.bytes);
    }
  }
}

// The units carry the lowest and highest luma of their picture: only luma bytes count, to
// the last one, whatever the chroma and alpha bytes hold.
TEST(SimEncoder, UnitsCarryTheLumaRangeOfTheirPicture) {
  for (const auto format : {d3d::PixelFormat::Nv12, d3d::PixelFormat::Ayuv}) {
    SCOPED_TRACE(static_cast<int>(format));
    // 33 * 3 gives 99 luma samples, an odd number, so the last one lies outside any even-sized
    // block.
    const std::uint32_t w = 33, h = 3;
    sim::CpuPicture input;
    input.picture = d3d::make_picture(format, w, h);
    auto& bytes = input.picture.bytes;
    const bool planar = format == d3d::PixelFormat::Nv12;
    // Pixel 17 is byte 17 in the planar format and byte 17 * 4 + 2 = 70 in the packed one.
    const auto luma = [&](std::size_t pixel) -> std::uint8_t& { return bytes[planar ? pixel : pixel * 4 + 2]; };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The other bytes alternate between 255 and 0, so counting even one of them would push the
      // range past 3 to 240.
      if (planar ? i >= w * h : i % 4 != 2) bytes[i] = i % 2 ? 0 : 255;
    }
    luma(17) = 240;
    luma(w * h - 1) = 3;
    auto encoder = sim::build_encoder({w, h, 60, 2000, 0, false});
    ASSERT_TRUE(encoder);
    ASSERT_TRUE((*encoder)->submit(input, 0));
    std::optional<encoder::AccessUnit> unit;
    while (!unit) {
      const auto event = (*encoder)->next_event();
      ASSERT_TRUE(event);
      if (*event != encoder::Event::HaveOutput) continue;
      auto taken = (*encoder)->take_output();
      ASSERT_TRUE(taken);
      unit = std::move(*taken);
    }
    const auto info = sim::check_unit(unit->bytes, false);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->luma_min, 3);
    EXPECT_EQ(info->luma_max, 240);
  }
}

TEST_F(SimVideo, RefusedEncodersFallBackAndTheSequenceHeaderIsPutInFront) {
  test::EnvGuard refuse("ZEPA_SIM_ENCODER_REFUSE", "444,hevc");
  // The encoder leaves out its parameter sets, yet the first unit is expected to have them.
  test::EnvGuard params("ZEPA_SIM_ENCODER_PARAMS", "0");
  test::EnvGuard fec("ZEPA_FEC", "1");
  start({320, 180, 60, 2000, true, true});
  ASSERT_TRUE(wait_frames(2));
  ASSERT_TRUE(stop());
  EXPECT_EQ(rx_.lines[0], "[stream] 4:4:4 encoder unavailable (the encoder does not accept this input type), using 4:2:0\n");
  EXPECT_EQ(rx_.lines[1], "[stream] HEVC encoder unavailable (no hardware encoder found for this codec), using H.264\n");
  // Exact equality also rules out the HEVC and full-colour flags after both fallbacks.
  EXPECT_EQ(rx_.frames[0].flags, proto::SHARD_KEYFRAME);
  const auto info = sim::check_unit(rx_.frames[0].unit, false);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_TRUE(info->parameter_sets);
  EXPECT_GT(rx_.parity, 0u);
}

TEST_F(SimVideo, FullColourFramesAreFlagged) {
  start({320, 180, 60, 2000, true, true});
  ASSERT_TRUE(wait_frames(1));
  ASSERT_TRUE(stop());
  EXPECT_EQ(rx_.frames[0].flags, proto::SHARD_KEYFRAME | proto::SHARD_HEVC | proto::SHARD_FULL_COLOUR);
  ASSERT_TRUE(sim::check_unit(rx_.frames[0].unit, true));
  EXPECT_EQ(rx_.lines[1], "@encoder ZEPA stand-in encoder (4:4:4)\n");
}

TEST_F(SimVideo, AStaticScreenRepeatsEvery500Milliseconds) {
  test::EnvGuard still("ZEPA_SIM_SCREEN_FPS", "0");
  start(SMALL);
  ASSERT_TRUE(wait_frames(3, 5s));
  ASSERT_TRUE(stop());
  for (std::size_t i = 1; i < 3; ++i) {
    // The screen never changes, so later frames can only be repeats. The bounds leave 50 ms below
    // the nominal 500 and 300 ms above it for scheduling.
    const auto gap = rx_.frames[i].arrived - rx_.frames[i - 1].arrived;
    EXPECT_GT(gap, 450ms);
    EXPECT_LT(gap, 800ms);
  }
}

TEST_F(SimVideo, ALostDuplicationResumesWithAKeyframe) {
  test::EnvGuard events("ZEPA_SIM_SCREEN_EVENTS", "pointer@60,lost@150");
  start(SMALL);
  ASSERT_TRUE(wait_frames(20));
  ASSERT_TRUE(stop());
  std::size_t keyframes = 0;
  sim::ReferenceChain chain;
  for (const Frame& f : rx_.frames) {
    keyframes += (f.flags & proto::SHARD_KEYFRAME) != 0;
    const auto info = sim::check_unit(f.unit, false);
    ASSERT_TRUE(info);
    EXPECT_TRUE(chain.accept(*info));
  }
  // One keyframe opens the stream and one follows the loss; the pointer event must not add
  // another.
  EXPECT_EQ(keyframes, 2u);
  std::ifstream log(dir_.path() / "sim.log");
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("screen reopen monitor=1 strict=0\n"), std::string::npos);
  EXPECT_NE(text.find("encoder keyframe\n"), std::string::npos);
}

TEST_F(SimVideo, AMissingWindowGivesBlackFrames) {
  {
    // Set before start(), so the first frame already sees it. The inner block releases the lock
    // before the loop needs it.
    std::lock_guard lock(shared_->target_mutex);
    shared_->target = {"game.exe", 0};
  }
  start(SMALL);
  ASSERT_TRUE(wait_frames(2, 5s));
  ASSERT_TRUE(stop());
  EXPECT_EQ(rx_.lines[2], "@target state=missing\n");
  for (const Frame& f : rx_.frames) {
    const auto info = sim::check_unit(f.unit, false);
    ASSERT_TRUE(info);
    // 16 is black in limited-range luma. With the minimum and maximum both there, no pixel differs
    // from it.
    EXPECT_EQ(info->luma_min, 16);
    EXPECT_EQ(info->luma_max, 16);
  }
}

TEST_F(SimVideo, StopEndsPromptlyEvenWhenTheEncoderNeverDrains) {
  test::EnvGuard drain("ZEPA_SIM_ENCODER_DRAIN", "0");
  start(SMALL);
  ASSERT_TRUE(wait_frames(2));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
}

}  // namespace
}  // namespace zepa::host::stream
