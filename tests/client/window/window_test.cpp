/*
 * Creates player windows and cursors through the public calls and checks that a close posted from
 * another thread ends the message pump, and that the live-cursor count follows what was made and
 * destroyed.
 */
#include "client/window/window.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zepa::client::window {
namespace {

TEST(PlayerWindow, PumpEndsWhenAnotherThreadClosesTheWindow) {
  Params setup;
  setup.picture_width = 1280;
  setup.picture_height = 720;
  setup.key_quit = 'X';
  auto window = create(setup);
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_EQ(last_params().key_quit, 'X');
  // The handle is copied into the lambda, and the close comes last because pump() on this thread
  // runs until it arrives.
  std::thread closer([handle = *window] {
    post(handle, Message::Title);
    post(handle, Message::Close);
  });
  pump();
  closer.join();
  post(*window, Message::Close);  // a window that is gone ignores it

  // A second session in the same process gets a window of its own.
  auto second = create(setup);
  ASSERT_TRUE(second);
  std::thread closer2([handle = *second] { post(handle, Message::Close); });
  pump();
  closer2.join();
}

TEST(PlayerWindow, CursorsNeedPixelsForTheirWholeSize) {
  const std::vector<std::uint8_t> pixels(8 * 8 * 4, 0xFF);
  // Counts are compared with this starting value, so cursors already alive do not matter.
  const std::size_t alive = live_cursors();
  struct Case {
    const char* name;
    std::size_t bytes;
    std::int32_t width, height;
  } refused[] = {
      {"one byte short", pixels.size() - 1, 8, 8}, {"no width", pixels.size(), 0, 8},
      {"negative height", pixels.size(), 8, -8},   {"a size whose 32-bit product wraps", pixels.size(), 65536, 65536},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Zero means refused. The full size is 8 * 8 * 4 = 256 bytes, and 65536 * 65536 * 4 cut to 32
    // bits would be 0, which any buffer covers.
    EXPECT_EQ(make_cursor(std::span(pixels).first(c.bytes), c.width, c.height, 0, 0), 0u);
  }
  EXPECT_EQ(live_cursors(), alive);
  const std::uintptr_t cursor = make_cursor(pixels, 8, 8, 7, 7);
  EXPECT_NE(cursor, 0u);
  EXPECT_EQ(live_cursors(), alive + 1);
  destroy_cursor(cursor);
  EXPECT_EQ(live_cursors(), alive);
}

}  // namespace
}  // namespace zepa::client::window
