// The stream threads of this build. The capture loop, the sound capture and the cursor thread
// are modules of their own; until they are part of the build, a small video thread paces
// frames and keeps the counters and status lines the session loop relies on, and the sound
// and cursor threads wait for the end of the stream.
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "host/lines.hpp"
#include "host/pipeline.hpp"
#include "host/platform.hpp"
#include "os/console.hpp"

namespace zepa::host {
namespace {

constexpr std::string_view ENCODER = "stand-in";

void wait_for_stop(const stream::Shared& shared) {
  while (!shared.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string_view target_state(stream::Shared& shared) {
  std::lock_guard lock(shared.target_mutex);
  return shared.target.exe.empty() && shared.target.window == 0 ? "screen" : "window";
}

void video_stand_in(std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared> shared,
                    stream::StreamParams params) {
  if (simulated_video_failure()) {
    (void)os::write_stderr("[stream] stopped: open capture: no display attached\n");
    shared->stop.store(true);
    return;
  }
  say(fmt::format("[stream] {}x{} @ {} fps, {} Mbps, encoder: {}\n", params.width, params.height, params.fps,
                  params.kbps / 1000, ENCODER));
  say(fmt::format("@encoder {}\n", ENCODER));
  const auto period = std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(params.fps, 1));
  std::uint32_t kbps = params.kbps;
  std::string_view printed;
  auto next = std::chrono::steady_clock::now();
  while (!shared->stop.load()) {
    const std::string_view state = target_state(*shared);
    (void)shared->retarget.exchange(false);
    if (state != printed) say(fmt::format("@target state={}\n", state));
    printed = state;
    if (const std::uint32_t wanted = shared->new_kbps.exchange(0)) kbps = wanted;
    (void)shared->keyframe.exchange(false);
    shared->frames.fetch_add(1);
    shared->bytes.fetch_add(std::uint64_t{kbps} * 125 / std::max<std::uint32_t>(params.fps, 1));
    next += period;
    std::this_thread::sleep_until(next);
  }
}

void idle(std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared> shared, stream::StreamParams) {
  wait_for_stop(*shared);
}

}  // namespace

PipelineBodies pipeline_bodies() { return {video_stand_in, idle, idle}; }

}  // namespace zepa::host
