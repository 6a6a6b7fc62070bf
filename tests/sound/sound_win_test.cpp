// Core Audio through the shared-mode backends: whatever endpoints this PC has open, run and
// close cleanly, and a missing device is an error with a message.
#include <gtest/gtest.h>

#include <thread>

#include "sound/sound.hpp"

namespace zepa::sound {
namespace {

TEST(SoundOnWindows, EndpointsOpenRunAndCloseOrFailWithAMessage) {
  auto out = AudioOut::open(48000);
  if (out) {
    out->play(std::vector<std::uint8_t>(4 * 480, 0));
    out->play(std::vector<std::uint8_t>(4 * 480, 0));
  } else {
    EXPECT_FALSE(out.error().message.empty());
  }
  for (const Source source : {Source::Loopback, Source::Microphone}) {
    auto capture = open_capture(source);
    if (!capture) {
      EXPECT_FALSE(capture.error().message.empty());
      continue;
    }
    EXPECT_GT((*capture)->format().rate, 0u);
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 20; ++i) {
      auto more = (*capture)->read(samples);
      ASSERT_TRUE(more);
      if (!*more) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(samples.size() % 2, 0u);
  }
}

}  // namespace
}  // namespace zepa::sound
