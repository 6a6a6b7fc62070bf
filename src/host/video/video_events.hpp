// The encoder event thread of the video path and its request channel to the video thread.
#pragma once

#include <memory>

#include "core/channel.hpp"
#include "host/video/capture.hpp"
#include "host/video/encoder.hpp"

namespace zepa::host::stream {

// The encoder's requests for input, from the event thread to the video thread. The event
// thread closes the channel when it ends; the video thread drops its end when it leaves.
struct InputRequest {};
using RequestChannel = core::Channel<InputRequest>;

struct EventThreadArgs {
  std::shared_ptr<encoder::Encoder> encoder;
  std::shared_ptr<RequestChannel> channel;
  VideoOutput* out = nullptr;
  Shared* shared = nullptr;
  bool hevc = false, full_colour = false;
};

// Body of the event thread: forwards input requests, sends every access unit as shards
// (sequence header in front of keyframes that lack parameter sets), ends on drain, on
// `stop`, on an encoder failure or when the video thread is gone; sets `stop` and closes
// the channel on the way out.
void run_events(EventThreadArgs args);

}  // namespace zepa::host::stream
