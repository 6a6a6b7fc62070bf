/*
 * Covers how the host turns its mouse cursor into packets: recovering transparency from two
 * drawings, limiting the shape's size, encoding and decoding, and the loop that decides when to
 * send. The loop reaches time, cursor, mapping, rendering and output through callbacks, so
 * run_passes drives it with a fake clock and records each packet with the pass it was sent on. The
 * loop tests then compare those pass numbers.
 */
#include "host/media/cursor.hpp"

#include <gtest/gtest.h>

#include <array>

#include "support/video_fakes.hpp"

namespace zepa::host::cursor {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Alpha is 255 minus the gap between the two drawings, and colour is the black drawing divided by
// that alpha. For the red case the gap is 191, so alpha is 64 and red is 64 * 255 / 64 = 255. A
// channel darker on white than on black cannot come from blending, so the pixel is treated as
// inverting and becomes opaque mid-grey; 10 against 9 in one channel is enough.
TEST(CursorCombine, StraightAlphaFromBlackAndWhiteDrawings) {
  struct Case {
    const char* name;
    Pixel on_black, on_white, expected;
  };
  const Case cases[] = {
      {"transparent", {0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}},
      {"opaque black", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 255}},
      {"opaque white", {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 255}},
      {"50% white", {128, 128, 128, 0}, {255, 255, 255, 0}, {255, 255, 255, 128}},
      {"quarter-opaque red", {0, 0, 64, 0}, {191, 191, 255, 0}, {0, 0, 255, 64}},
      {"inverting", {255, 255, 255, 0}, {0, 0, 0, 0}, {0x80, 0x80, 0x80, 0xFF}},
      {"one inverting channel", {0, 10, 0, 0}, {255, 9, 255, 0}, {0x80, 0x80, 0x80, 0xFF}},
      {"fourth byte ignored", {0, 0, 0, 99}, {255, 255, 255, 7}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = combine(c.on_black, c.on_white);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ((Pixel{out[0], out[1], out[2], out[3]}), c.expected);
  }
}

// A cursor without colour stacks two masks in one bitmap, so its real height is half: 64 becomes
// 32, and 1 becomes 0, which is refused. The limit of 96 applies to each side separately.
TEST(CursorShapeSize, ColourOrHalvedMaskWithin96) {
  struct Case {
    bool colour;
    std::int32_t width, height;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> expected;
  };
  const Case cases[] = {
      {true, 32, 32, std::pair<std::uint16_t, std::uint16_t>{32, 32}},
      {false, 32, 64, std::pair<std::uint16_t, std::uint16_t>{32, 32}},
      {true, 96, 96, std::pair<std::uint16_t, std::uint16_t>{96, 96}},
      {true, 128, 128, std::nullopt},
      {true, 97, 10, std::nullopt},
      {false, 32, 1, std::nullopt},
      {false, 32, -64, std::nullopt},
      {true, 0, 32, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colour << " " << c.width << "x" << c.height);
    EXPECT_EQ(shape_size(c.colour, c.width, c.height), c.expected);
  }
}

TEST(CursorPacket, EncodesHeaderAndShapeAndDecodesThem) {
  Shape shape{3, 4, 32, 32, std::vector<std::uint8_t>(4096, 0xAB)};
  // The frame width is capped at 65535, so 70000 is written as FF FF and decodes as 65535.
  const auto packet = encode(true, 70000, &shape);
  ASSERT_EQ(packet.size(), 13u + 4096u);
  const std::vector<std::uint8_t> header(packet.begin(), packet.begin() + 13);
  EXPECT_EQ(header, (std::vector<std::uint8_t>{1, 3, 0, 4, 0, 32, 0, 32, 0, 0xFF, 0xFF, 0, 0}));
  const auto view = decode(packet);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->visible);
  EXPECT_EQ(view->frame_width, 65535);
  EXPECT_EQ(view->pixels.size(), 4096u);

  const auto hidden = encode(false, 1920, nullptr);
  EXPECT_EQ(hidden, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x07, 0, 0}));
  Shape empty{5, 5, 0, 0, {}};
  EXPECT_EQ(encode(true, 0, &empty).size(), 13u);

  auto truncated = packet;
  truncated.pop_back();
  EXPECT_FALSE(decode(truncated));
  EXPECT_FALSE(decode(std::span(packet).first(12)));
  auto oversized = encode(true, 0, nullptr);
  // Bytes 5 and 7 are the low bytes of width and height, making a claimed shape of 97 by 1, over
  // the limit and with no pixels behind it.
  oversized[5] = 97;
  oversized[7] = 1;
  EXPECT_FALSE(decode(oversized));
}

// A cursor loop run on a fake clock: each pass advances 15 ms; the test's cursor and mapping
// change by pass number.
struct Run {
  // The two lists run in parallel: entry i of the second is the pass on which packet i was sent.
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<int> pass_of_send;
};

Run run_passes(int passes, const std::function<std::optional<Info>(int)>& info,
               const std::function<std::pair<std::uint32_t, bool>(int)>& mapping,
               const std::function<std::optional<Shape>(std::uint64_t)>& shape) {
  test::FakeClock clock;
  Run run;
  int pass = 0;
  LoopIo io;
  io.clock = &clock;
  // Sleeping is the one thing that moves time and the pass number, so all callbacks within a pass
  // see the same values. The loop sleeps before it looks, which makes the first send fall on pass
  // 1.
  io.sleep = [&] {
    clock.advance(std::chrono::milliseconds(15));
    ++pass;
  };
  io.poll = [&] { return info(pass); };
  io.mapping = [&] { return mapping(pass); };
  io.render = shape;
  io.send = [&](std::span<const std::uint8_t> p) {
    run.sent.emplace_back(p.begin(), p.end());
    run.pass_of_send.push_back(pass);
  };
  io.stopped = [&] { return pass >= passes; };
  loop(io);
  return run;
}

// Two by two pixels of four bytes, so each packet with this shape is 13 + 16 bytes.
std::optional<Shape> small_shape(std::uint64_t) { return Shape{1, 2, 2, 2, std::vector<std::uint8_t>(16, 9)}; }

TEST(CursorLoop, SendsAtOnceOnChangesAndEverySecond) {
  const auto run = run_passes(
      150,
      [](int pass) -> std::optional<Info> {
        if (pass == 20) return std::nullopt;  // a failed look sends nothing
        return Info{true, pass < 100 ? 7u : 8u};
      },
      [](int pass) { return std::pair<std::uint32_t, bool>{pass < 120 ? 1920u : 2560u, true}; }, small_shape);
  // 15 ms passes: the first at once, then 1 s later (pass 1 + 67), the handle change at 100,
  // the frame width change at 120.
  EXPECT_EQ(run.pass_of_send, (std::vector<int>{1, 68, 100, 120}));
  for (const auto& packet : run.sent) {
    ASSERT_EQ(packet.size(), 13u + 16u);
    EXPECT_EQ(packet[0], 1);
  }
  EXPECT_EQ(decode(run.sent[3])->frame_width, 2560);
}

// Without a valid mapping the packet is all zeros, with no shape attached even though one could be
// rendered. It still repeats every second, and the mapping becoming valid at pass 70 is a change
// that is sent at once.
TEST(CursorLoop, HiddenWhileTheMappingIsNotValid) {
  const auto run = run_passes(
      80, [](int) { return std::optional<Info>(Info{true, 7}); },
      [](int pass) { return std::pair<std::uint32_t, bool>{0, pass >= 70}; }, small_shape);
  ASSERT_EQ(run.pass_of_send, (std::vector<int>{1, 68, 70}));
  EXPECT_EQ(run.sent[0], (std::vector<std::uint8_t>(13, 0)));
  EXPECT_EQ(run.sent[1], (std::vector<std::uint8_t>(13, 0)));
  EXPECT_EQ(run.sent[2][0], 1);
}

// A failed render hides just the picture: the visible byte stays 1 and the packet is the bare
// header. The byte is 0 when the system says the cursor is not showing or when the handle is one
// of the two special values.
TEST(CursorLoop, VisibleWithoutShapeWhenRenderingFails) {
  struct Case {
    const char* name;
    Info info;
    std::uint8_t visible;
  };
  const Case cases[] = {
      {"shape cannot be rendered", {true, 7}, 1},
      {"not showing", {false, 7}, 0},
      {"no handle", {true, NO_CURSOR}, 0},
      {"invalid handle", {true, INVALID_CURSOR}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = run_passes(
        1, [&](int) { return std::optional<Info>(c.info); },
        [](int) { return std::pair<std::uint32_t, bool>{1920, true}; },
        [](std::uint64_t) { return std::optional<Shape>(); });
    ASSERT_EQ(run.sent.size(), 1u);
    EXPECT_EQ(run.sent[0].size(), 13u);
    EXPECT_EQ(run.sent[0][0], c.visible);
  }
}

// The stop check comes before the first look, so nothing is sent.
TEST(CursorLoop, EndsAtOnceWhenAlreadyStopped) {
  const auto run = run_passes(
      0, [](int) { return std::optional<Info>(Info{true, 7}); },
      [](int) { return std::pair<std::uint32_t, bool>{0, true}; }, small_shape);
  EXPECT_TRUE(run.sent.empty());
}

}  // namespace
}  // namespace zepa::host::cursor
