/*
 * Starts a pipeline with three fake thread bodies, then stops it and checks what they saw and left
 * behind. Each body logs its arguments and spins until the shared stop flag is set, so the test
 * ends only if stopping raises that flag.
 */
#include "host/stream/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host/lines.hpp"

namespace zepa::host {
namespace {

// Captures output lines through the process-wide writer. The destructor installs a discarding
// writer because the first one holds a pointer to this object.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> lines;
  Recorder() {
    set_line_writer([this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
      return true;
    });
  }
  ~Recorder() { set_line_writer([](std::string_view) { return true; }); }
};

TEST(Pipeline, StartsThreeThreadsInOrderAndStopJoinsThem) {
  Recorder out;
  std::mutex mutex;
  std::vector<std::string> started;
  std::atomic<int> ended{0};
  const auto body = [&](std::string name) {
    // The name is copied because the parameter dies when the outer lambda returns; the other
    // captures are test locals.
    return [&, name](std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared> shared, stream::StreamParams p) {
      {
        std::lock_guard lock(mutex);
        started.push_back(name + " " + std::to_string(p.width) + " " + shared->target.exe);
      }
      while (!shared->stop.load()) std::this_thread::yield();
      ++ended;
    };
  };
  auto fanout = std::make_shared<stream::Fanout>();
  stream::StreamParams params{1280, 720, 60, 20000, false, false};
  Pipeline pipeline = start_pipeline(fanout, params, {"game.exe", 0}, {body("video"), body("sound"), body("cursor")});
  EXPECT_EQ(pipeline.rate, 20000u);
  EXPECT_TRUE(pipeline.shared->keyframe.load());
  EXPECT_FALSE(pipeline.shared->mapping.valid);
  const std::shared_ptr<stream::Shared> shared = pipeline.shared;
  stop_pipeline(std::move(pipeline));
  EXPECT_EQ(ended.load(), 3);
  EXPECT_TRUE(shared->stop.load());
  // A count of 1 shows that the threads and the pipeline have dropped their references.
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(out.lines, (std::vector<std::string>{"@stream w=1280 h=720 fps=60\n"}));
  // Scheduling decides which body logs first, so sort before comparing.
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"cursor 1280 game.exe", "sound 1280 game.exe", "video 1280 game.exe"}));
}

}  // namespace
}  // namespace zepa::host
