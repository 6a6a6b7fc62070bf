// Rebuilding the host's video frames from their shards on the player: one record per frame,
// XOR parity repair of one missing shard per group, and the choice of the next frame for the
// decoder (the next one in order, or the newest complete keyframe). Used by the receive thread
// only; nothing here is safe for concurrent use.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "os/clock.hpp"
#include "proto/shard.hpp"

namespace zepa::client {

// One frame being rebuilt, made from whichever of its shards arrived first. What it holds
// follows what has arrived, not the shard count a header claims: a frame of at most
// WHOLE_AT_ONCE bytes gets its whole buffer at once, a larger one only as its shards come.
struct Assembly {
  static constexpr std::size_t WHOLE_AT_ONCE = std::size_t{1} << 20;
  using Slot = std::array<std::uint8_t, proto::SHARD_DATA_SIZE>;
  struct Parity {
    std::uint16_t index;
    // Every member of its group was present when last looked at (with the current groups).
    bool settled;
    Slot bytes;
  };

  Assembly(const proto::Shard& first, os::MonotonicClock::time_point created);

  bool complete() const { return have_count == count; }
  // Stores data shard `index` (at most 1200 bytes) and marks it present.
  void put(std::uint64_t index, std::span<const std::uint8_t> bytes);
  // The 1200 bytes of a present data shard (a short last one padded with zeros, as the host
  // XORs it).
  const std::uint8_t* slot(std::uint64_t index) const;
  // The access unit of a complete record, contiguous.
  std::span<const std::uint8_t> access_unit() const;
  // Rebuilds every data shard that is the only one missing from a group with a stored
  // parity shard; returns how many were rebuilt.
  std::uint32_t repair();
  // Bytes held for shard contents.
  std::size_t footprint() const;

  std::vector<bool> have;
  std::vector<Parity> parity;      // in arrival order
  std::vector<bool> parity_have;   // by parity index, sized count at the first parity shard
  std::uint64_t have_count = 0;
  std::uint64_t count = 0;
  std::uint64_t last_length = 0;
  std::uint64_t capture_us = 0;
  std::uint64_t frame_length = 0;  // from the latest parity shard
  std::uint64_t groups = 0;        // from the latest parity shard
  bool key = false, hevc = false, full_colour = false;
  os::MonotonicClock::time_point created;

 private:
  void append(std::span<const std::uint8_t> bytes);

  // A small frame: count × 1200 bytes, slot i at i × 1200. A large one: the slots up to the
  // first missing one in order, those past a gap in `early` until it closes.
  std::unique_ptr<std::uint8_t[]> whole;
  std::vector<std::uint8_t> in_order;
  std::map<std::uint16_t, Slot> early;
};

// What reassembly hands its results to: the receive loop, which decodes, sends the keyframe
// requests and feeds the rate control.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One complete access unit, in delivery order → pictures presented, or the decoder's error.
  virtual Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t capture_us,
                                       bool hevc) = 0;
  virtual void request_keyframe() = 0;
  // A frame has just become complete (the rate control's delay sample).
  virtual void frame_complete(std::uint64_t capture_us) = 0;
};

class Reassembly {
 public:
  // Records older than this, or more of them than MAX_PENDING, are given up as lost; so are
  // the oldest while the shards held take more than MAX_PENDING_BYTES (a frame that alone
  // needs more cannot be rebuilt).
  static constexpr std::size_t MAX_PENDING = 32;
  static constexpr std::size_t MAX_PENDING_BYTES = std::size_t{64} << 20;
  static constexpr auto MAX_AGE = std::chrono::seconds(1);
  static constexpr auto KEYFRAME_INTERVAL = std::chrono::milliseconds(150);

  // The clock must outlive the record; its time now is the start of the loop.
  Reassembly(FrameSink& sink, const os::Clock& clock);

  // One checked shard. Returns false when it was dropped as stale (its frame is not newer than
  // the last delivered one); otherwise its datagram counts as received video.
  bool accept(const proto::Shard& shard);

  std::uint64_t lost_total() const { return lost_total_; }
  std::uint32_t lost_for_rate() const { return lost_for_rate_; }
  std::uint64_t repaired_total() const { return repaired_total_; }
  // "H.264", "HEVC" or "HEVC 4:4:4" of the last delivered frame; empty before the first.
  const std::string& codec() const { return codec_; }
  std::size_t pending() const { return pending_.size(); }
  std::size_t pending_bytes() const { return pending_bytes_; }
  bool waiting_for_keyframe() const { return waiting_; }

 private:
  void deliver();
  void give_up_oldest(os::MonotonicClock::time_point now);
  // Gives up the oldest records, the frame `current` last, while too many bytes are held.
  void keep_within_bytes(std::uint32_t current);
  void give_up(std::map<std::uint32_t, Assembly>::iterator record);
  // Removes [first, last) without counting them as lost.
  void remove(std::map<std::uint32_t, Assembly>::iterator first, std::map<std::uint32_t, Assembly>::iterator last);
  void ask_for_keyframe();
  void count_loss();

  FrameSink& sink_;
  const os::Clock& clock_;
  std::map<std::uint32_t, Assembly> pending_;
  std::size_t pending_bytes_ = 0;  // footprints of pending_
  std::uint32_t last_delivered_ = 0;
  bool delivered_any_ = false;
  bool waiting_ = true;
  os::MonotonicClock::time_point last_request_;
  std::uint64_t lost_total_ = 0;
  std::uint32_t lost_for_rate_ = 0;
  std::uint64_t repaired_total_ = 0;
  std::string codec_;
};

}  // namespace zepa::client
