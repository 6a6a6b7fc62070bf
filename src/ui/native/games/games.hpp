// View 3: the games one of the user's own devices has published, as a paged grid of tiles;
// a tile starts its game on that device, the button below it makes a desktop shortcut.
// Steam games show their cover (covers/covers.hpp), the others a letter circle. Window
// thread, inside a frame.
#pragma once

#include <cstddef>
#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// `state` is the whole state document; the device is `app.device`, the page `app.page`.
void games_screen(App& app, const Json& state);

// The grid for a content area: columns of 214 (tiles 14 apart), rows of 144, at least one of
// each; a stored page beyond the last shows the last.
struct GamesGrid {
  std::size_t columns = 1, rows = 1, pages = 1, page = 0;
  float tile_width = 0;
};
GamesGrid games_grid(float inner_width, float top, float bottom, std::size_t games, std::size_t stored_page);

// Whether a name holds a character of the Arabic block (U+0600 to U+06FF), so that it is laid
// out right to left in either interface language.
bool has_arabic(std::string_view utf8);

}  // namespace zepa::ui::native
