/*
 * Turns what a player asks for into values the host can use, by clamping numbers, comparing
 * capabilities and picking from lists. Each function works from its arguments alone, so the
 * functions can be called in any order. Where a wish can't be met, the optional results are empty
 * and the others fall back to a limit or a default.
 */
#include "host/session/rules.hpp"

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "proto/packets.hpp"

namespace zepa::host {

stream::StreamParams stream_params(std::uint16_t width, std::uint16_t height, std::uint16_t fps, std::uint32_t kbps,
                                   std::uint8_t flags) {
  stream::StreamParams params;
  params.hevc = (flags & proto::HELLO_HEVC) != 0;
  params.full444 = params.hevc && (flags & proto::HELLO_FULL444) != 0;
  // Example for H.264: 5120x1440 is first cut to 4096x1440. Since 1440 * 5120 exceeds 4096 * 1440,
  // the height becomes 4096 * 1440 / 5120 = 1152. The minimum of 320x240 also keeps the divisions
  // below from dividing by zero.
  const std::uint32_t max_w = params.hevc ? 8192 : 4096, max_h = params.hevc ? 4320 : 2160;
  const std::uint32_t w = std::max<std::uint32_t>(width, 320), h = std::max<std::uint32_t>(height, 240);
  std::uint32_t fw = std::min(w, max_w), fh = std::min(h, max_h);
  // Keep the requested aspect: shrink whichever side overshoots it.
  if (std::uint64_t{fh} * w > std::uint64_t{fw} * h)
    fh = static_cast<std::uint32_t>(std::uint64_t{fw} * h / w);
  else
    fw = static_cast<std::uint32_t>(std::uint64_t{fh} * w / h);
  // Clearing the lowest bit makes the size even. The floor of 64 wins over the aspect for extreme
  // shapes: 65535x240 in H.264 gives a height of 15, which is raised to 64.
  params.width = std::max<std::uint32_t>(fw, 64) & ~1u;
  params.height = std::max<std::uint32_t>(fh, 64) & ~1u;
  params.fps = std::clamp<std::uint32_t>(fps, 15, 240);
  params.kbps = std::clamp<std::uint32_t>(kbps, 1000, 300000);
  return params;
}

std::optional<std::string_view> restart_reason(const stream::StreamParams& running, std::uint8_t hello_flags) {
  const bool hevc = (hello_flags & proto::HELLO_HEVC) != 0;
  const bool full444 = hevc && (hello_flags & proto::HELLO_FULL444) != 0;
  // Only a missing ability forces a restart; a guest that could decode more than the stream uses
  // joins it as it is. The 4:4:4 flag counts only together with HEVC, as in stream_params.
  if (!hevc && (running.hevc || running.full444)) return "H.264";
  if (hevc && !full444 && running.full444) return "4:2:0 colour";
  return std::nullopt;
}

std::optional<DisplayMode> choose_mode(std::span<const DisplayMode> modes, const DisplayMode& current,
                                       std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  if (width == 0 || height == 0) return std::nullopt;
  const float want = static_cast<float>(width) / static_cast<float>(height);
  std::vector<DisplayMode> candidates;
  for (const DisplayMode& mode : modes) {
    if (mode.bits != 32 && mode.bits != current.bits) continue;
    if (mode.width < width || mode.height < height || mode.height == 0) continue;
    const float aspect = static_cast<float>(mode.width) / static_cast<float>(mode.height);
    // The aspect may differ by less than 2 percent. For 1280x720, a 1366x768 mode passes, while
    // 1920x1200 is 10 percent off and fails.
    if (std::fabs(aspect - want) / want < 0.02f) candidates.push_back(mode);
  }
  if (candidates.empty()) return std::nullopt;
  const auto area = [](const DisplayMode& m) { return std::uint64_t{m.width} * m.height; };
  const DisplayMode smallest =
      *std::min_element(candidates.begin(), candidates.end(),
                        [&](const DisplayMode& a, const DisplayMode& b) { return area(a) < area(b); });
  std::optional<std::uint32_t> reaching, highest;
  for (const DisplayMode& mode : candidates) {
    if (mode.width != smallest.width || mode.height != smallest.height) continue;
    if (mode.hz >= fps && (!reaching || mode.hz < *reaching)) reaching = mode.hz;
    if (!highest || mode.hz > *highest) highest = mode.hz;
  }
  // Takes the lowest refresh rate that reaches fps, else the highest there is. With 59, 75 and 144
  // Hz, a wish of 60 gives 75 and a wish of 240 gives 144. highest is set here because smallest is
  // itself a candidate.
  const std::uint32_t hz = reaching ? *reaching : *highest;
  if (smallest.width == current.width && smallest.height == current.height) return std::nullopt;
  for (const DisplayMode& mode : candidates)
    if (mode.width == smallest.width && mode.height == smallest.height && mode.hz == hz) return mode;
  return std::nullopt;
}

std::string clean_name(std::string_view name) { return text::clean_name(name, 32); }

std::string host_name(std::string_view setting, const std::optional<std::string>& computer) {
  if (!setting.empty()) return clean_name(setting);
  return computer ? clean_name(*computer) : "ZEPA-PC";
}

// 0 gives 100000 and 899999 gives 999999, so the PIN has six digits without a leading zero.
std::uint32_t pin_from(std::uint64_t random) { return static_cast<std::uint32_t>(random % 900000 + 100000); }

// With full at 20000, the wishes 0, 8000 and 5000 give 5000, and a lone 30000 gives 20000.
std::uint32_t applied_rate(std::uint32_t full, std::span<const std::uint32_t> wishes) {
  std::optional<std::uint32_t> smallest;
  for (const std::uint32_t wish : wishes)
    if (wish != 0 && (!smallest || wish < *smallest)) smallest = wish;
  return smallest ? std::min(*smallest, full) : full;
}

std::optional<std::uint64_t> parse_host_id(std::string_view text) {
  if (!text::valid_utf8(text)) return std::nullopt;
  return text::parse_u64(text::trim(text));
}

}  // namespace zepa::host
