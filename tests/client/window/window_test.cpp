#include "client/window/window.hpp"

#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace zepa::client::window
