#include "host/stream/stream.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zepa::host::stream {
namespace {

using namespace std::chrono_literals;

// Stopped before it starts, or unable to capture (the Windows build until its backends
// come), the video thread ends by itself and leaves `stop` set for the session loop.
TEST(Stream, VideoThreadEndsWithStopSet) {
  auto fanout = std::make_shared<Fanout>();
  auto shared = std::make_shared<Shared>(ShareTarget{});
  shared->stop.store(true);
  std::atomic<bool> ended{false};
  std::thread video([&] {
    run(fanout, shared, {320, 180, 60, 2000, false, false});
    ended.store(true);
  });
  for (int i = 0; i < 500 && !ended.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended.load());
  video.join();
  EXPECT_TRUE(shared->stop.load());
}

}  // namespace
}  // namespace zepa::host::stream
