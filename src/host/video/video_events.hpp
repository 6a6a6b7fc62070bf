// The encoder event thread of the video path and its request channel to the video thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "host/video/capture.hpp"
#include "host/video/encoder.hpp"

namespace zepa::host::stream {

// Unbounded channel of empty messages (one per input request of the encoder). The event
// thread closes it when it ends; the video thread drops its end when it leaves.
class RequestChannel {
 public:
  enum class Wait : std::uint8_t { Message, TimedOut, Closed };
  // False when the receiving end is gone.
  bool send();
  void close();
  void drop_receiver();
  Wait receive(std::chrono::milliseconds timeout);
  // True once closed (the event thread ended) within `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pending_ = 0;
  bool closed_ = false, receiver_gone_ = false;
};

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
