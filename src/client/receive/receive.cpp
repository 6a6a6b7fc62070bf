/*
 * Turns sealed datagrams from one peer into decoded pictures, statistics and side events, all on
 * the thread that runs the loop. Each pass does the timed work first (rate control, window size,
 * statistics, silence), then reads at most one datagram, which must pass the peer, length, seal
 * and replay checks before it is dispatched. Video shards go to the reassembly, which gets the
 * receiver itself as the sink for finished units, so counters and round-trip state need no lock.
 * Only the texts shared with the window are written under mutexes.
 */
#include "client/receive/receive.hpp"

#include <string>
#include <utility>
#include <vector>

#include "client/receive/reassembly.hpp"
#include "client/receive/replay_window.hpp"
#include "client/receive/round_trip.hpp"
#include "client/receive/simulated_loss.hpp"
#include "client/receive/stats.hpp"
#include "client/status.hpp"
#include "client/video/video.hpp"
#include "client/window/window_shared.hpp"
#include "os/env.hpp"
#include "proto/link.hpp"
#include "proto/util.hpp"

namespace zepa::client {
namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using TimePoint = os::MonotonicClock::time_point;
using proto::PacketKind;

// Whole-datagram lengths each kind needs.
constexpr std::size_t MIN_PONG = 41, MIN_AUDIO = 35, MIN_CURSOR = 38, MIN_RUMBLE = 28;

// Holds the inputs, the clock and the video by reference, so all three must outlive it.
class Receiver final : public FrameSink {
 public:
  Receiver(ReceiveInputs& inputs, const os::Clock& clock, video::Video& video)
      : in_(inputs),
        clock_(clock),
        video_(video),
        reassembly_(*this, clock),
        start_(clock.now()),
        last_heard_(start_),
        stats_start_(start_) {
    window::Shared& shared = window::shared();
    // The size at the start is the baseline: check_window() resizes only when a later value
    // differs from it.
    last_w_ = shared.client_w.load();
    last_h_ = shared.client_h.load();
    if (const auto value = os::get_env("ZEPA_DROP")) loss_ = SimulatedLoss::parse(*value);
    loss_start_ = clock.now();
  }

  Status run();

  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t capture_us, bool hevc) override {
    // Timed with the real monotonic clock, not clock_, so the decode time stays a measured one
    // when the loop runs on a supplied clock.
    const auto begin = os::MonotonicClock::now();
    auto presented = video_.decode(unit, capture_us, hevc);
    if (!presented) return presented;
    ++counters_.decoded;
    counters_.decode_sum_us +=
        static_cast<std::uint64_t>(duration_cast<microseconds>(os::MonotonicClock::now() - begin).count());
    // A result of 0 still counts as decoded and adds its decode time, but gives no latency sample.
    if (*presented > 0) {
      if (const auto latency = trip_.latency_us(proto::now_us(), capture_us)) {
        counters_.latency_sum_us += *latency;
        ++counters_.latency_samples;
      }
    }
    return presented;
  }

  void request_keyframe() override { (void)in_.link->send(PacketKind::KeyframeRequest, {}); }

  void frame_complete(std::uint64_t capture_us) override {
    // Player clock minus host clock: the constant offset cancels out in the rate control.
    if (in_.rate_control) in_.rate_control->delay_sample(static_cast<std::int64_t>(proto::now_us() - capture_us));
  }

 private:
  Status check_window();
  void publish(TimePoint now);
  // A packet that opened: nothing, or the end of the loop.
  std::optional<Status> handle(const proto::Opened& packet, std::size_t length);
  void video(std::span<const std::uint8_t> payload);
  void extra(PacketKind kind, std::span<const std::uint8_t> payload) {
    if (in_.extras) in_.extras->handle(kind, payload);
  }

  ReceiveInputs& in_;
  const os::Clock& clock_;
  video::Video& video_;
  Reassembly reassembly_;
  ReplayWindow replay_;
  RoundTrip trip_;
  SecondCounters counters_;
  // start_ must stay first: last_heard_ and stats_start_ are initialised from it, and members are
  // initialised in declaration order.
  TimePoint start_, last_heard_, stats_start_, loss_start_;
  std::uint32_t last_w_ = 0, last_h_ = 0;
  std::optional<SimulatedLoss> loss_;
};

Status Receiver::run() {
  (void)os::set_receive_timeout(in_.socket, RECEIVE_TIMEOUT);
  std::vector<std::uint8_t> buffer(RECEIVE_BUFFER_BYTES);
  const os::Ipv4 peer = in_.link->peer().value_or(os::Ipv4{});

  while (!in_.stop->load()) {
    const TimePoint now = clock_.now();
    if (in_.rate_control) {
      // Each update that tick() returns is sent to the host; the status line appears only when it
      // is marked as changed.
      if (const auto update = in_.rate_control->tick(now, reassembly_.lost_for_rate())) {
        (void)in_.link->send(PacketKind::Bitrate, proto::encode_bitrate(update->kbps));
        if (update->changed) (void)status::say(update->line());
      }
    }
    if (Status resized = check_window(); !resized) return resized;
    if (now - stats_start_ >= std::chrono::seconds(1)) publish(now);
    // Checked on every pass: a stream of foreign or forged datagrams must not keep a dead
    // session alive.
    if (now - last_heard_ > SILENCE_LIMIT) return fail(std::string(status::LOST_CONNECTION));

    const auto received = os::recv_from(in_.socket, buffer);
    // Timeouts and receive errors both lead to the next pass. Neither touches last_heard_, so a
    // socket that keeps failing ends the loop through the silence limit.
    if (!received || received->outcome != os::Received::Outcome::Datagram) continue;
    if (!(received->from == peer) || received->size < proto::SEALED_OVERHEAD) continue;
    const auto packet = in_.link->open(std::span(buffer).first(received->size));
    // A replayed packet is authentic but old: it is neither applied again nor taken as a sign
    // of life.
    if (!packet || !replay_.accept(packet->counter)) continue;
    // Read anew, because the receive call may have waited since `now` was taken.
    last_heard_ = clock_.now();
    // The exchange empties the function before the call, which is what makes it run only once.
    if (in_.key_proven) std::exchange(in_.key_proven, nullptr)();
    if (auto end = handle(*packet, received->size)) return std::move(*end);
  }
  return ok();
}

// `length` is the whole sealed datagram, matching the MIN_ constants, not the payload. An empty
// result keeps the loop going; a Status inside it, good or bad, ends it.
std::optional<Status> Receiver::handle(const proto::Opened& packet, std::size_t length) {
  switch (packet.kind) {
    case PacketKind::Video:
      video(packet.payload);
      break;
    case PacketKind::Pong:
      if (length < MIN_PONG) break;
      if (const auto pong = proto::Pong::decode(packet.payload)) {
        trip_.pong(proto::now_us(), pong->player_time(), pong->host_time);
      }
      break;
    case PacketKind::Bye:
      // Once the player itself is stopping, a Bye is a clean end rather than an error to report.
      if (in_.stop->load()) return ok();
      return fail(std::string(status::HOST_ENDED));
    case PacketKind::Audio:
      if (length >= MIN_AUDIO && in_.sound_on) extra(packet.kind, packet.payload);
      break;
    case PacketKind::Cursor:
      if (length >= MIN_CURSOR) extra(packet.kind, packet.payload);
      break;
    case PacketKind::Rumble:
      if (length >= MIN_RUMBLE && in_.rumble_on) extra(packet.kind, packet.payload);
      break;
    case PacketKind::Clipboard:
      if (in_.clipboard_on) extra(packet.kind, packet.payload);
      break;
    default:
      break;
  }
  return std::nullopt;
}

void Receiver::video(std::span<const std::uint8_t> payload) {
  if (payload.size() < proto::MIN_SHARD_PAYLOAD) return;
  // Dropped before parsing, so to the reassembly the shard looks as if it had never arrived.
  if (loss_ && loss_->drop(duration<double>(clock_.now() - loss_start_).count())) return;
  const auto shard = proto::parse_shard(payload);
  // Only accepted shards count towards the bitrate, with the sealing overhead added to the
  // payload.
  if (shard && reassembly_.accept(*shard)) counters_.video_bytes += payload.size() + proto::SEALED_OVERHEAD;
}

Status Receiver::check_window() {
  window::Shared& shared = window::shared();
  const std::uint32_t w = shared.client_w.load(), h = shared.client_h.load();
  if (w == last_w_ && h == last_h_) return ok();
  // The remembered size changes only after a successful resize, and the extras hear of it after
  // that; a failure ends the loop.
  if (Status resized = video_.resize(w, h); !resized) return fail(status::resize_failed(resized.error().message));
  last_w_ = w;
  last_h_ = h;
  if (in_.extras) in_.extras->window_resized();
  return ok();
}

void Receiver::publish(TimePoint now) {
  StatsInput input;
  input.counters = counters_;
  input.elapsed_s = duration<float>(now - stats_start_).count();
  input.width = in_.width;
  input.height = in_.height;
  input.codec = reassembly_.codec();
  input.smoothed_rtt_ms = trip_.smoothed_ms();
  input.lost = reassembly_.lost_total();
  input.repaired = reassembly_.repaired_total();
  // Everything is read before the counters are reset and the round trip is aged below, so the
  // texts describe the second just finished.
  StatsTexts texts = make_stats(input);
  (void)status::say(texts.title);
  if (texts.stats_line) (void)status::say(*texts.stats_line);
  window::Shared& shared = window::shared();
  {
    // The two mutexes are held one after the other, never together, so no lock order has to be
    // kept.
    std::lock_guard lock(shared.overlay_mutex);
    shared.overlay_text = std::move(texts.overlay);
  }
  {
    std::lock_guard lock(shared.title_mutex);
    shared.title = std::move(texts.title);
  }
  // Sent after both texts are stored, so the window finds the new ones when it reacts.
  if (in_.notify) in_.notify(Notice::Texts);
  // Counters and start time are reset together: rates divide by the real time since the last
  // reset, which can exceed one second.
  counters_ = {};
  stats_start_ = now;
  trip_.age();
}

}  // namespace

Status receive_loop(ReceiveInputs inputs, const os::Clock& clock) {
  window::Shared& shared = window::shared();
  if (Status started = video::start_media(); !started) return fail(started.error());
  const MakeVideo make = inputs.make_video ? inputs.make_video : MakeVideo(video::Video::create);
  auto video = make(inputs.window, inputs.width, inputs.height, inputs.frame_rate, shared.client_w.load(),
                    shared.client_h.load());
  if (!video) return fail(status::decoder_failed(video.error().message), video.error().code);
  // Declared after `video`, so it is destroyed first and its reference stays valid throughout.
  Receiver receiver(inputs, clock, **video);
  return receiver.run();
}

void receive_thread(ReceiveInputs inputs) {
  // Copied before `inputs` is moved away, since it is still needed after the loop has ended.
  const Notify notify = inputs.notify;
  const os::SystemClock clock;
  if (Status ended = receive_loop(std::move(inputs), clock); !ended) {
    (void)status::warn(status::ended(ended.error().message));
  }
  if (notify) notify(Notice::Close);
}

}  // namespace zepa::client
