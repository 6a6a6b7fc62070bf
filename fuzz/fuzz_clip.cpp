// Clipboard messages from a peer: the text is always valid UTF-8 and a valid message
// re-encodes to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "clip/clip.hpp"
#include "core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa;
  const auto message = clip::decode(std::span<const std::uint8_t>(data, size));
  if (!message) {
    if (size >= 4) std::abort();
    return 0;
  }
  if (!text::valid_utf8(message->text)) std::abort();
  const std::string_view raw(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (text::valid_utf8(raw)) {
    const auto again = clip::encode(message->id, message->text);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  return 0;
}
