// Video frames on the wire: each access unit cut into data shards, optionally followed by XOR
// parity shards, as `VideoShard` payloads of Video packets (layout in proto/shard.hpp). Pure: the
// payloads go to a callback, which `send_frame` binds to the Fanout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "host/stream/stream.hpp"
#include "proto/shard.hpp"

namespace zepa::host::stream {

enum class Parity : bool { Off, On };

// Reused for every shard of every frame: one shard is built at a time, and handed out
// before the next is cut.
struct ShardScratch {
  std::array<std::uint8_t, proto::PARITY_SHARD_SIZE> bytes{};
};

using ShardSink = std::function<void(std::span<const std::uint8_t>)>;

// Emits the data shards in index order, then (with parity) one XOR shard per group:
// ceil(count / 4) groups for keyframes, ceil(count / 8) otherwise, data shard i in group
// i mod g. `flags` holds bits 0-2. A unit needing more than 65,535 shards emits nothing.
// Returns the bytes emitted (headers included).
std::size_t build_shards(std::uint32_t frame_id, std::uint8_t flags, std::uint64_t capture_us,
                         std::span<const std::uint8_t> unit, ShardScratch& scratch, Parity parity,
                         const ShardSink& emit);

// build_shards with every payload sent as a Video packet to every guest (host/stream/stream.cpp).
void send_frame(Fanout& fanout, std::uint32_t frame_id, std::uint8_t flags, std::uint64_t capture_us,
                std::span<const std::uint8_t> unit, ShardScratch& scratch, Parity parity);

// Parity groups of a frame of `count` data shards.
std::size_t parity_groups(std::size_t count, bool keyframe);

// Whether a parameter set (HEVC: video parameter set; H.264: sequence parameter set)
// starts within the unit's first 96 bytes. Safe on any bytes.
bool has_parameter_sets(std::span<const std::uint8_t> unit, bool hevc);

// `ZEPA_FEC` exactly "1" forces parity on, exactly "0" off; else the session's default.
Parity parity_for(std::optional<std::string_view> fec_env, bool fec_default);

}  // namespace zepa::host::stream
