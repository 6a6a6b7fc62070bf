/*
 * Holds the encoder rules that need no Media Foundation: ranking encoder names by vendor, sizing
 * buffers and bitrates, and reading event types. Sizes are worked out in 64 bits and capped at the
 * 32-bit limit. The blocking wait is built on each encoder's own timed wait.
 */
#include "host/video/encoder.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"

namespace zepa::host::encoder {

std::span<const std::string_view> vendor_keywords(std::uint32_t vendor) {
  static constexpr std::array<std::string_view, 2> AMD{"amd", "radeon"};
  static constexpr std::array<std::string_view, 1> NVIDIA{"nvidia"};
  static constexpr std::array<std::string_view, 2> INTEL{"intel", "quick sync"};
  switch (vendor) {
    case VENDOR_AMD:
    case VENDOR_AMD_OTHER: return AMD;
    case VENDOR_NVIDIA: return NVIDIA;
    case VENDOR_INTEL: return INTEL;
    default: return {};
  }
}

std::vector<std::size_t> order_by_vendor(std::span<const std::string> names, std::uint32_t vendor) {
  const auto keywords = vendor_keywords(vendor);
  std::vector<std::size_t> order(names.size());
  // Key 0 marks a name with a vendor keyword, and the stable sort keeps ties in order. An unknown
  // vendor has no keywords, so nothing moves.
  std::vector<int> key(names.size(), 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    order[i] = i;
    const std::string lower = text::ascii_lower(names[i]);
    for (auto word : keywords) {
      if (lower.find(word) != std::string::npos) key[i] = 0;
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
  return order;
}

std::uint32_t bits_per_second(std::uint32_t kbps) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{kbps} * 1000, UINT32_MAX));
}

std::uint32_t output_buffer_size(std::uint32_t stream_info_size, std::uint32_t width, std::uint32_t height) {
  // For 1920 x 1080 this is 4,147,200 bytes, used when the transform asks for less.
  const std::uint64_t least = std::uint64_t{2} * width * height;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(stream_info_size, least), UINT32_MAX));
}

Result<Event> Encoder::next_event() {
  for (;;) {
    // An hour without an event just starts another wait; shutdown ends the loop through the
    // failure.
    auto event = wait_event(std::chrono::hours(1));
    if (!event) return fail(event.error());
    if (*event) return **event;
  }
}

Event classify_event(std::uint32_t type) {
  switch (type) {
    case 601: return Event::NeedInput;
    case 602: return Event::HaveOutput;
    case 603: return Event::DrainComplete;
    default: return Event::Other;
  }
}

}  // namespace zepa::host::encoder
