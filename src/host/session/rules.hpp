// The session loop's pure rules: stream parameters from a Hello, the display mode that matches
// a player, guest names, PINs and the applied bitrate. No state, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform.hpp"
#include "host/stream/stream.hpp"

namespace zepa::host {

// Size within the codec's limits at the requested aspect, even and at least 64; frame rate
// 15..240; bitrate 1000..300000 kbit/s.
stream::StreamParams stream_params(std::uint16_t width, std::uint16_t height, std::uint16_t fps, std::uint32_t kbps,
                                   std::uint8_t flags);

// Why a running stream must restart for a guest with these Hello flags ("H.264" or
// "4:2:0 colour"), or nothing when the guest can decode it.
std::optional<std::string_view> restart_reason(const stream::StreamParams& running, std::uint8_t hello_flags);

// The mode to switch the display to for a W x H stream at `fps`, or nothing when no mode fits
// or the best one has the current size already.
std::optional<DisplayMode> choose_mode(std::span<const DisplayMode> modes, const DisplayMode& current,
                                       std::uint32_t width, std::uint32_t height, std::uint32_t fps);

// Control characters removed, at most 32 characters kept, white space trimmed at both ends.
std::string clean_name(std::string_view name);

// This PC's name as the host shows and announces it: the setting when not empty, else the
// computer's name when known (an empty one as it is), else "ZEPA-PC". Cleaned like a guest's
// name, since it reaches status lines and every discovery reply.
std::string host_name(std::string_view setting, const std::optional<std::string>& computer);

// 100000..999999 from a random 64-bit number.
std::uint32_t pin_from(std::uint64_t random);

// The smallest wish capped at `full`, or `full` without wishes (0 means no wish).
std::uint32_t applied_rate(std::uint32_t full, std::span<const std::uint32_t> wishes);

// The `host_id.txt` rule: the trimmed text as a number, or nothing when it must be made anew.
std::optional<std::uint64_t> parse_host_id(std::string_view text);

}  // namespace zepa::host
