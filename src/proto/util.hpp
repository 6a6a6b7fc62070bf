// Protocol utilities every role shares: the wire's time base, random values, hex text and a
// constant-time comparison. All may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zepa::proto {

// Microseconds since the first call in this process (that call returns 0 or close to it).
std::uint64_t now_us();

// 8 random bytes read as one little-endian number.
std::uint64_t random_u64();
// 16 random bytes.
std::array<std::uint8_t, 16> random_bytes();

// Two lowercase hex digits per byte; empty for no bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);
// Exactly 64 hex digits (either case) as 32 bytes; nothing otherwise, never a partial result.
std::optional<std::array<std::uint8_t, 32>> from_hex(std::string_view text);

// Equal lengths and equal bytes, in time that does not depend on where they differ.
bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace zepa::proto
