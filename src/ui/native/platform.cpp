/*
 * Small helpers without state that work out a text format's cache key, its paragraph alignment and
 * a menu caption.
 */
#include "ui/native/platform.hpp"

namespace zepa::ui::native {

Format make_format(float size, std::uint16_t weight, Align align, Direction direction, bool wrap, bool arabic) {
  const float tenths = size * 10.0f;
  // Sizes of 0 or less become 0, since converting a negative float to an unsigned type is
  // undefined.
  const auto size10 = tenths > 0 ? static_cast<std::uint32_t>(tenths) : 0u;
  return {size10, weight, align, direction, wrap, arabic};
}

TextAlignment text_alignment(const Format& format) {
  const auto leading = static_cast<TextAlignment>(format.align);
  // Only opposed directions swap: left-to-right text with Align::Start in Arabic gives Trailing.
  if (format.align == Align::Centre || format.right_to_left() == format.arabic) return leading;
  return format.align == Align::Start ? TextAlignment::Trailing : TextAlignment::Leading;
}

std::string menu_label(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

}  // namespace zepa::ui::native
