// The native headless window plays ZEPA_SIM_INPUT into the input channel.
#include "client/window/window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "client/input/input.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client::window {
namespace {

TEST(HeadlessWindow, PlaysTheScriptInBurstsUntilTheQuitHotKey) {
  test::EnvGuard script("ZEPA_SIM_INPUT", "20 down 30;20 up 30;20 press 0;20 release 0;60 hot S;80 hot Q;90 down 31");
  EventChannel events;
  std::vector<std::vector<std::uint8_t>> batches;
  int next_screens = 0;
  std::thread input([&] {
    input_loop([&](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
      if (kind == proto::PacketKind::Input) batches.emplace_back(payload.begin(), payload.end());
      if (kind == proto::PacketKind::NextScreen) ++next_screens;
    }, events, false);
  });
  Params setup;
  setup.events = &events;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(create(setup));
  pump();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(80));
  events.close();
  input.join();
  // The four messages due together reach the input thread as one burst.
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0][0], 4);
  EXPECT_EQ(next_screens, 1);
}

}  // namespace
}  // namespace zepa::client::window
