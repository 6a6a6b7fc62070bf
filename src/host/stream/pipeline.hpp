// A running stream: the video, sound and cursor threads and the record they share with the
// session loop. Only the session loop starts and stops pipelines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/stream/stream.hpp"

namespace zepa::host {

struct Pipeline {
  std::vector<std::thread> threads;  // video, sound, cursor
  std::shared_ptr<stream::Shared> shared;
  stream::StreamParams params;
  std::uint32_t rate = 0;  // bitrate last applied by the session loop; starts at params.kbps

  Pipeline() = default;
  Pipeline(Pipeline&&) = default;
  Pipeline& operator=(Pipeline&&) = default;
  // A pipeline that is dropped without stop_pipeline is stopped all the same.
  ~Pipeline();
};

using StreamBody =
    std::function<void(std::shared_ptr<stream::Fanout>, std::shared_ptr<stream::Shared>, stream::StreamParams)>;
struct PipelineBodies {
  StreamBody video, sound, cursor;
};

// The bodies of this build.
PipelineBodies pipeline_bodies();

// Starts the three threads in the order video, sound, cursor and prints "@stream". A thread
// that cannot be started ends the process.
Pipeline start_pipeline(std::shared_ptr<stream::Fanout> fanout, const stream::StreamParams& params,
                        stream::ShareTarget target, const PipelineBodies& bodies = pipeline_bodies());

// Sets `stop` and returns when the three threads have ended.
void stop_pipeline(Pipeline pipeline);

}  // namespace zepa::host
