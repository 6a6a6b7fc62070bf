/*
 * Thin wrappers give the protocol code its clock, random values, hex text and byte comparison,
 * over the core and OS helpers. The one piece of state kept here is the clock's start point, fixed
 * by the first call for the time.
 */
#include "proto/util.hpp"

#include <chrono>

#include "core/text.hpp"
#include "core/wire.hpp"
#include "os/clock.hpp"
#include "os/random.hpp"

namespace zepa::proto {

std::uint64_t now_us() {
  // A function-local static is initialised exactly once, even under concurrent first calls.
  static const os::MonotonicClock::time_point START = os::MonotonicClock::now();
  const auto elapsed = os::MonotonicClock::now() - START;
  // A negative count would turn into a huge unsigned number in the cast below.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

std::uint64_t random_u64() {
  std::array<std::uint8_t, 8> bytes;
  os::random_fill(bytes);
  return wire::get<std::uint64_t>(bytes, 0);
}

std::array<std::uint8_t, 16> random_bytes() {
  std::array<std::uint8_t, 16> bytes;
  os::random_fill(bytes);
  return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes) { return text::to_hex(bytes); }

std::optional<std::array<std::uint8_t, 32>> from_hex(std::string_view text) {
  // The length is settled first, so a successful decode has a byte for each of the 32 slots filled
  // below.
  if (text.size() != 64) return std::nullopt;
  const auto raw = text::from_hex_any(text);
  if (!raw) return std::nullopt;
  std::array<std::uint8_t, 32> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((*raw)[i]);
  return out;
}

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) { return text::same(a, b); }

}  // namespace zepa::proto
