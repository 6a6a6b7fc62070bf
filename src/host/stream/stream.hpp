// What a running stream shares: the letterbox mapping, the record of atomics between the
// session loop and the pipeline threads, and the list of guests' links the threads send through.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zepa::proto {
class Link;
enum class PacketKind : std::uint8_t;
}  // namespace zepa::proto

namespace zepa::host::stream {

// Ties the encoded frame to the part of the desktop it shows. All zero and not valid when a
// pipeline starts.
struct Mapping {
  std::uint32_t frame_width = 0, frame_height = 0;
  // Where the shared area lands inside the frame (the letterbox rectangle), in frame pixels.
  std::int32_t picture_left = 0, picture_top = 0, picture_right = 0, picture_bottom = 0;
  // The shared area on the desktop, in virtual-screen pixels.
  std::int32_t screen_left = 0, screen_top = 0, screen_right = 0, screen_bottom = 0;
  bool valid = false;

  // (x, y) nominally 0..65535 across the frame → a desktop pixel inside the shared area, or
  // nothing while not valid.
  std::optional<std::pair<std::int32_t, std::int32_t>> to_screen(std::int32_t x, std::int32_t y) const;
  // The width the whole frame would have on the desktop at the shared area's scale.
  std::uint32_t frame_in_screen_pixels() const;
};

// What to capture: a window, a program's window, or the whole screen (both empty / 0).
struct ShareTarget {
  std::string exe;
  std::int64_t window = 0;
};

// The stream parameters a pipeline is started with (worked out at admission).
struct StreamParams {
  std::uint32_t width = 0, height = 0, fps = 0, kbps = 0;
  bool hevc = false;
  bool full444 = false;
};

// One per pipeline, held by the pipeline handle and by each of its threads. Every atomic is
// stored or swapped on its own; no order between them is relied on. `mapping` and `target`
// have their own mutexes, never held together.
struct Shared {
  explicit Shared(ShareTarget initial) : target(std::move(initial)) {}

  std::mutex mapping_mutex;
  Mapping mapping;
  std::atomic<std::uint64_t> bytes{0};
  std::mutex target_mutex;
  ShareTarget target;
  std::atomic<std::uint32_t> frames{0};
  std::atomic<std::uint32_t> new_kbps{0};
  std::atomic<std::int32_t> next_screen{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> keyframe{true};
  std::atomic<bool> retarget{false};
  std::atomic<bool> fec_default{false};
  // What the video thread encodes, once it has chosen: a refused HEVC or 4:4:4 encoder leaves
  // less than the stream was started with. Until then, what it was started with.
  std::atomic<bool> hevc{false}, full444{false};
};

// The guests' links, one per admitted guest, through which the video, sound and cursor threads
// send. One per host process. Sends hold the read lock for a whole call; joins and leaves of
// the session loop take the write lock.
class Fanout {
 public:
  void add(std::shared_ptr<proto::Link> link);
  void remove(const std::shared_ptr<proto::Link>& link);
  std::size_t size() const;

  // Seals and sends one payload to every guest; a failed send to one guest is ignored.
  void send(proto::PacketKind kind, std::span<const std::uint8_t> payload) const;

  // Ids of encoded frames: the first is 1, then they only grow (wrapping after 2^32 - 1).
  std::uint32_t next_frame_id() { return frame_counter_.fetch_add(1) + 1; }

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::shared_ptr<proto::Link>> links_;
  std::atomic<std::uint32_t> frame_counter_{0};
};

// The video thread: capture, convert, encode and send until `shared->stop` is set or capture
// or encoding fails for good (it then sets `stop` itself).
void run(std::shared_ptr<Fanout> fanout, std::shared_ptr<Shared> shared, StreamParams params);

}  // namespace zepa::host::stream
