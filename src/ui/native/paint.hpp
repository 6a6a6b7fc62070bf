// One frame of the window: render target, theme and palette, the header, the view, the
// settings frame, the dialog over every view, and the text fields placed after drawing.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

enum class Theme : std::uint8_t { Dark, Light };
inline constexpr std::uint32_t DEFAULT_ACCENT = 0xC9F02E;

Palette palette_for(Theme theme, std::uint32_t accent);
// The setting `accent`: hexadecimal, an optional leading "+", at most FFFFFFFF; its low 24
// bits. Anything else gives the default accent.
std::uint32_t parse_accent(std::string_view text);

// Draws one frame from the record; never invalidates. Settings fields it hides while they have
// the caret are left in `app.hidden_focused` for the caller to save once the record is free.
void paint(App& app);

}  // namespace zepa::ui::native
