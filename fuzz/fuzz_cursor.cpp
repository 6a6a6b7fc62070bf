// Cursor packets from a host: a decoded packet re-encodes to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "host/media/cursor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::host::cursor;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto view = decode(bytes);
  if (!view) return 0;
  // Four bytes per pixel, so a 32 by 32 shape must carry 4096 bytes, or none at all.
  if (view->pixels.size() != std::size_t{4} * view->width * view->height && !view->pixels.empty()) std::abort();
  if (!view->pixels.empty() && data[11] == 0 && data[12] == 0) {
    Shape shape{view->hot_x, view->hot_y, view->width, view->height, {view->pixels.begin(), view->pixels.end()}};
    const auto again = encode(view->visible, view->frame_width, &shape);
    // Other packets may decode too, but only these must come back byte for byte; the four-iterator
    // equal also compares the lengths.
    if (data[0] <= 1 && !std::equal(again.begin(), again.end(), data, data + size)) std::abort();
  }
  return 0;
}
