// The player's input events and the payload of the Input packet that carries the last eight
// of them: a count n (1 to 8), then n records of sequence (u32), kind, a (i32), b (i32),
// little-endian, oldest first; 1 + 13 n bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zepa::proto {

enum class InputKind : std::uint8_t {
  Key = 1,          // a: scan code; b: bit 0 down, bit 1 extended (E0)
  Absolute = 2,     // a, b: 0..65535 across the picture
  Button = 3,       // a: 0 left, 1 right, 2 middle, 3 X1, 4 X2; b: 1 down, 0 up
  Wheel = 4,        // a: signed delta; b: 0 vertical, 1 horizontal
  Relative = 5,     // a, b: raw mouse counts
  NextScreen = 100  // local only: leaves as its own packet
};

struct InputEvent {
  std::uint8_t kind = 0;
  std::int32_t a = 0, b = 0;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

constexpr std::uint8_t input_kind(InputKind kind) { return static_cast<std::uint8_t>(kind); }

// Sequence numbers start at 1 per player process and wrap at 2^32.
struct InputRecord {
  std::uint32_t seq = 0;
  InputEvent event;
  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

inline constexpr std::size_t INPUT_HISTORY = 8;
inline constexpr std::size_t INPUT_RECORD_SIZE = 13;
inline constexpr std::size_t INPUT_BATCH_MAX = 1 + INPUT_HISTORY * INPUT_RECORD_SIZE;

// Writes the batch of `records` (at most INPUT_HISTORY) into `out`, which holds at least
// 1 + 13 n bytes; returns the bytes written.
std::size_t encode_input_batch(std::span<const InputRecord> records, std::span<std::uint8_t> out);

// The whole records a received payload holds: the count cut to the records present, 0 for an
// empty payload; a truncated last record is not counted.
std::size_t input_record_count(std::span<const std::uint8_t> payload);
// Record `index` (below input_record_count) of a payload.
InputRecord input_record(std::span<const std::uint8_t> payload, std::size_t index);

}  // namespace zepa::proto
