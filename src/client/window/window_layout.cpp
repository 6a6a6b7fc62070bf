/*
 * Works out the player window's sizes, hint texts and cursor pixels from arguments alone. The
 * functions share no state and may be called in any order. Window creation takes its client size
 * from here, the capture and next-screen hints their text, and the cursor code its check that a
 * pixel buffer is large enough.
 */
#include "client/window/window_layout.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zepa::client::window {

Size client_size(std::int32_t screen_w, std::int32_t screen_h, std::uint32_t picture_w, std::uint32_t picture_h) {
  const std::int64_t w = std::int64_t{std::max(screen_w, 640)} * 3 / 4;
  const std::int64_t h = std::int64_t{std::max(screen_h, 480)} * 3 / 4;
  if (picture_w == 0 || picture_h == 0) return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  // Cross-multiplied aspect comparison, which avoids fractions: when the picture is wider than the
  // box, the width limits it, otherwise the height. A 1920 × 1080 screen gives a 1440 × 810 box; a
  // 1024 × 768 picture is then limited by height and becomes 1080 × 810.
  if (h * picture_w > w * picture_h)
    return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(w * picture_h / picture_w)};
  return {static_cast<std::int32_t>(h * picture_w / picture_h), static_cast<std::int32_t>(h)};
}

std::string hint_text(Hint hint, bool arabic, char lock) {
  switch (hint) {
    case Hint::Captured:
      return arabic ? fmt::format("🔒  الماوس والكيبورد للبي سي  ·  Ctrl+Alt+Shift+{} لفكّهم", lock)
                    : fmt::format("🔒  Mouse and keyboard go to the PC  ·  Ctrl+Alt+Shift+{} to free them", lock);
    case Hint::Free:
      return arabic
                 ? fmt::format("🔓  الماوس والكيبورد لك  ·  اضغط على اللعبة أو Ctrl+Alt+Shift+{} لترجعهم", lock)
                 : fmt::format(
                       "🔓  Mouse and keyboard are yours  ·  click the game or Ctrl+Alt+Shift+{} to give them back",
                       lock);
    case Hint::NextScreen:
      return arabic ? "🖥  الشاشة التالية" : "🖥  Next screen";
  }
  return {};
}

std::int32_t hint_width(std::string_view utf8) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts code points.
  // With 23 of them the sum is 313 and is raised to 320; 24 give 324.
  const auto characters = std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  });
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(11 * std::int64_t{characters} + 60, 320, 1100));
}

std::int32_t hint_left(std::int32_t client_w, std::int32_t width) { return (client_w - width) / 2; }

bool cursor_fits(std::int32_t width, std::int32_t height, std::size_t bytes) {
  return width > 0 && height > 0 && std::uint64_t{bytes} >= std::uint64_t(width) * std::uint64_t(height) * 4;
}

std::vector<std::uint8_t> premultiplied(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height) {
  // The smaller count wins, so a short buffer gives a shorter result instead of a read past its
  // end, and a negative side counts as 0.
  const std::size_t pixels =
      std::min<std::size_t>(bgra.size() / 4, std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)));
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned alpha = bgra[i * 4 + 3];
    // The division truncates: 200 at alpha 128 becomes 100.
    for (std::size_t c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<std::uint8_t>(bgra[i * 4 + c] * alpha / 255);
    out[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
  }
  return out;
}

}  // namespace zepa::client::window
