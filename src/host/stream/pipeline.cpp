/*
 * Starts and ends the video, sound and cursor threads of one stream. start_pipeline fills the
 * Shared record, hands each thread its own reference to it and to the fanout, and returns the
 * handle; the bodies forward to the stream, audio and cursor code. The destructor and
 * stop_pipeline both end the threads through end_threads.
 */
#include "host/stream/pipeline.hpp"

#include <fmt/format.h>

#include <system_error>

#include "host/media/audio.hpp"
#include "host/media/cursor.hpp"
#include "host/lines.hpp"
#include "host/platform.hpp"
#include "os/console.hpp"

namespace zepa::host {
namespace {

void end_threads(Pipeline& pipeline) {
  // Set before the joins, which would otherwise wait for threads that were never told to end. A
  // moved-from or already ended pipeline has neither record nor threads, so a further call does
  // nothing.
  if (pipeline.shared) pipeline.shared->stop.store(true);
  for (std::thread& thread : pipeline.threads)
    if (thread.joinable()) thread.join();
  pipeline.threads.clear();
  pipeline.shared.reset();
}

void video(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared,
           stream::StreamParams params) {
  stream::run(std::move(fanout), std::move(shared), params);
}

void sound(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared, stream::StreamParams) {
  audio::thread_main(std::move(fanout), std::move(shared));
}

void pointer(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared, stream::StreamParams) {
  cursor::thread_main(std::move(fanout), std::move(shared));
}

}  // namespace

PipelineBodies pipeline_bodies() { return {video, sound, pointer}; }

Pipeline::~Pipeline() { end_threads(*this); }

Pipeline start_pipeline(std::shared_ptr<stream::Fanout> fanout, const stream::StreamParams& params,
                        stream::ShareTarget target, const PipelineBodies& bodies) {
  Pipeline pipeline;
  pipeline.shared = std::make_shared<stream::Shared>(std::move(target));
  // Stored before the threads start, so that the video thread's own choice cannot be overwritten
  // here.
  pipeline.shared->hevc.store(params.hevc);
  pipeline.shared->full444.store(params.full444);
  pipeline.params = params;
  pipeline.rate = params.kbps;
  for (const StreamBody* body : {&bodies.video, &bodies.sound, &bodies.cursor}) {
    try {
      pipeline.threads.emplace_back(*body, fanout, pipeline.shared, params);
    } catch (const std::system_error& error) {
      os::die(fmt::format("cannot start a stream thread: {}", error.what()));
    }
  }
  say(fmt::format("@stream w={} h={} fps={}\n", params.width, params.height, params.fps));
  return pipeline;
}

void stop_pipeline(Pipeline pipeline) { end_threads(pipeline); }

}  // namespace zepa::host
