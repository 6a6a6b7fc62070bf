// Fakes of the video platform for the capture loop: a desktop scripted per acquire on a
// fake clock (each acquire takes 4 ms), recording surfaces, an encoder with the real event
// contract, windows from a table, and an output that records lines and shards.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "host/video/capture.hpp"

namespace zepa::test {

using namespace std::chrono_literals;

class FakeClock final : public os::Clock {
 public:
  os::MonotonicClock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::microseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  // Milliseconds since the clock was made.
  std::int64_t ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now() - start_).count(); }

 private:
  mutable std::mutex mutex_;
  os::MonotonicClock::time_point start_ = os::MonotonicClock::time_point{} + 1000h;
  os::MonotonicClock::time_point now_ = start_;
};

struct FakeMonitor {
  std::int64_t handle;
  std::int32_t left, top;
  std::uint32_t width, height;
};

struct Submission {
  std::int64_t ms;
  bool black, keyframe;
  std::uint32_t bitrate;
};

struct FakeWindow {
  std::string exe;
  std::optional<d3d::Rect> rect;  // nothing: minimised or hidden
  std::int64_t monitor = 1;
};

class VideoFakes;

// Everything the fakes share; tests change it between waits under `mutex`.
struct FakeDesktop {
  std::mutex mutex;
  FakeClock clock;
  std::vector<FakeMonitor> monitors{{1, 0, 0, 1920, 1080}};
  std::set<std::int64_t> other_card;  // monitors a strict reopen cannot reach
  // What an acquire sees, from the acquire count of the current capture (0-based).
  std::function<host::stream::Grab(std::size_t)> script = [](std::size_t n) {
    return n == 0 ? host::stream::Grab::NewImage : host::stream::Grab::Nothing;
  };
  std::function<void()> on_acquire;  // runs on the video thread after each acquire
  std::map<std::int64_t, FakeWindow> windows;
  std::vector<std::int64_t> focused;
  std::vector<std::string> calls;  // opens, reopens, sleeps, surfaces, rects
  std::vector<Submission> submissions;
  std::set<std::string> refuse;  // "h264", "hevc", "444", "surfaces", "open"
  bool codec_settings = true, inline_sets = true, drains = true, output_error = false;
  std::vector<std::uint32_t> bitrates;
  bool shut_down = false;
  bool stall = false;            // the encoder asks for no input after its first frame
  bool encoder_waiting = false;  // the event thread waits for the encoder's next event
  std::size_t unit_size = 100;
};

class FakeOutput final : public host::stream::VideoOutput {
 public:
  std::uint32_t next_frame_id() override { return ++ids_; }
  void send(std::span<const std::uint8_t> shard) override {
    std::lock_guard lock(mutex_);
    shards.emplace_back(shard.begin(), shard.end());
  }
  void line(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines.emplace_back(text);
  }
  void error_line(std::string_view text) override {
    std::lock_guard lock(mutex_);
    errors.emplace_back(text);
  }
  std::vector<std::string> lines_copy() {
    std::lock_guard lock(mutex_);
    return lines;
  }
  std::vector<std::vector<std::uint8_t>> shards_copy() {
    std::lock_guard lock(mutex_);
    return shards;
  }

  std::mutex mutex_;
  std::vector<std::string> lines, errors;
  std::vector<std::vector<std::uint8_t>> shards;

 private:
  std::uint32_t ids_ = 0;
};

// The platform over a FakeDesktop, and a runner of the loop on its own thread.
class VideoFakes final : public host::stream::VideoPlatform {
 public:
  explicit VideoFakes(FakeDesktop& desktop);
  ~VideoFakes() override;

  Result<std::unique_ptr<host::stream::Capture>> open_capture() override;
  Result<std::unique_ptr<host::stream::Surfaces>> make_surfaces(const host::stream::Capture&,
                                                                const host::stream::StreamParams&) override;
  Result<std::shared_ptr<host::encoder::Encoder>> build_encoder(const host::stream::Capture&,
                                                               const host::encoder::Config&) override;
  host::stream::Windows& windows() override { return *windows_; }
  void sleep(std::chrono::milliseconds d) override;

  // Starts the loop; `stop` sets the stop flag and waits for it to return.
  void start(host::stream::StreamParams params, host::stream::ShareTarget target = {});
  Status stop();
  // Waits (real time, bounded) until `done` holds under the desktop's mutex.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms);

  FakeDesktop& desktop;
  FakeOutput out;
  std::shared_ptr<host::stream::Shared> shared;
  std::vector<host::encoder::Config> configs;  // every build asked for

 private:
  std::unique_ptr<host::stream::Windows> windows_;
  std::thread thread_;
  Status status_;
  std::mutex done_mutex_;
  bool done_ = false;
};

}  // namespace zepa::test
