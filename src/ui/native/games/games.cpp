/*
 * Draws one device's games as a paged grid of tiles. games_screen finds the device in the state
 * and stops with a message when it is absent, offline or without games; otherwise games_grid turns
 * the space and the number of games into columns, rows and a valid page, and tile draws each game
 * on that page. Tiles and buttons register acts with App, and nothing here alters the stored page.
 * Drawing a tile may start a cover download through cover_bitmap.
 */
#include "ui/native/games/games.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/text.hpp"
#include "ui/native/covers/covers.hpp"

namespace zepa::ui::native {
namespace {

// A column step is a tile of at least 200 plus the gap of 14. A row step holds the 96 high tile, 6
// of space and the 30 high shortcut button, leaving 12 before the next row.
constexpr float TILE_STEP = 214, ROW_STEP = 144, GAP = 14, TILE_HEIGHT = 96;

// Returns a pointer into `state`, valid only while that Json lives unchanged. Each level is
// checked with contains first, because operator[] on a const Json must not be given a missing key.
const Json* device_of(const Json& state, std::string_view id) {
  if (!state.is_object() || !state.contains("cloud")) return nullptr;
  const Json& cloud = state["cloud"];
  if (!cloud.is_object() || !cloud.contains("view") || !cloud["view"].is_object()) return nullptr;
  const Json& view = cloud["view"];
  if (!view.contains("devices") || !view["devices"].is_array()) return nullptr;
  for (const Json& device : view["devices"])
    if (device.is_object() && device.contains("id") && device["id"].is_string() && device["id"] == id) return &device;
  return nullptr;
}

std::string_view source_name(std::string_view source) {
  if (source == "steam") return "Steam";
  if (source == "epic") return "Epic Games";
  if (source == "gog") return "GOG";
  return "PC";
}

void tile(App& app, const std::string& device, const Json& game, R r) {
  const std::string id = s(game, "id"), name = s(game, "name");
  // The same act serves for the hover comparison and the hit below, so a tile lights up when the
  // act under the pointer equals its own.
  const Act play = act::PlayGame{device, id};
  if (app.hover == play || app.focus_here()) {
    app.fill(r, 16, with_alpha(app.palette.accent, 0.16f));
    app.stroke(r, 16, app.palette.accent, 2);
  } else {
    app.fill(r, 16, app.palette.inset);
    app.stroke(r, 16, app.palette.line, 1);
  }
  // Stays empty for a game without a usable Steam appid and while the cover is not ready; both
  // cases draw the initial instead.
  std::optional<Image> cover;
  if (game.is_object() && game.contains("steam"))
    if (const auto appid = steam_appid(game["steam"])) cover = cover_bitmap(app, *appid);
  if (cover) {
    draw_cover(app, {r.x + 8, r.y + 8, 54, 80}, 8, *cover);
  } else {
    // The circle's centre, 34 across and 48 down, is also the centre of the 40 x 40 box holding
    // the letter.
    app.circle({r.x + 34, r.y + 48}, 20, app.palette.accent);
    app.text(text::upper(text::first_character(name)), {r.x + 14, r.y + 28, 40, 40}, 17, 800, app.palette.on_accent,
             Align::Centre, Direction::LeftToRight);
  }
  // The direction follows the name itself, not the interface language. The width leaves 64 for the
  // picture and 12 at the far edge.
  app.text(name, {r.x + 64, r.y + 20, r.w - 76, 40}, 14, 700, app.palette.text, Align::Start,
           has_arabic(name) ? Direction::RightToLeft : Direction::LeftToRight);
  app.text(source_name(s(game, "src")), {r.x + 64, r.y + 58, r.w - 76, 18}, 11.5f, 500, app.palette.muted,
           Align::Start, Direction::LeftToRight);
  app.hit(play, r);
  app.button(r.x, r.y + TILE_HEIGHT + 6, 0, 30, "\xE2\xA4\x93 " + app.t("shortcut"), Style::Quiet,
             act::GameShortcut{device, id, name});
}

}  // namespace

// The letter U+0633 is D8 B3 and gives true; "é" is C3 A9 and gives false. Text shorter than two
// bytes gives false.
bool has_arabic(std::string_view utf8) {
  // U+0600..U+06FF are exactly the two-byte forms led by D8..DB.
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]), next = static_cast<unsigned char>(utf8[i + 1]);
    if (lead >= 0xD8 && lead <= 0xDB && (next & 0xC0) == 0x80) return true;
  }
  return false;
}

// With inner width 900, top 200, bottom 700 and 30 games: 4 columns, 3 rows, 3 pages and tiles
// 214.5 wide; a stored page of 5 becomes 2.
GamesGrid games_grid(float inner_width, float top, float bottom, std::size_t games, std::size_t stored_page) {
  GamesGrid grid;
  // The last column needs no gap after it, so one GAP is added before dividing. The minimum of 1
  // keeps a tiny window from giving zero or a negative number, which would break the cast and the
  // divisions below.
  grid.columns = static_cast<std::size_t>(std::max(std::floor((inner_width + GAP) / TILE_STEP), 1.0f));
  grid.rows = static_cast<std::size_t>(std::max(std::floor((bottom - 16 - top) / ROW_STEP), 1.0f));
  const std::size_t per_page = grid.columns * grid.rows;
  grid.pages = games == 0 ? 1 : (games + per_page - 1) / per_page;
  // The empty list is handled apart because games - 1 would wrap around for an unsigned zero.
  grid.page = games == 0 ? 0 : std::min(stored_page, (games - 1) / per_page);
  // Shares the leftover width among the columns so that the tiles fill the row exactly.
  grid.tile_width = (inner_width - static_cast<float>(grid.columns - 1) * GAP) / static_cast<float>(grid.columns);
  return grid;
}

void games_screen(App& app, const Json& state) {
  const float width = app.width, height = app.height, inner = width - 100;
  app.fill({24, 76, width - 48, height - 96}, 22, app.palette.card);
  app.stroke({24, 76, width - 48, height - 96}, 22, app.palette.line, 1);
  const std::string back = app.t("back");
  const float bw = app.measure(back, 13, 700) + 30;
  // Drawn before the early returns below, so the way back is there even when no games are shown.
  app.button(width - 50 - bw, 100, bw, 34, back, Style::Plain, act::ShowView{0});
  const Json* device = device_of(state, app.device);
  app.text(app.t("gamesOn") + " " + (device ? s(*device, "name") : std::string()), {50, 98, inner - bw - 16, 38}, 24,
           700, app.palette.text);
  const float top = 142 + app.para(app.t("gamesHint"), {50, 142, inner, 40}, 13, app.palette.muted) + 16;
  // A device that is no longer in the list gets the same message as one that is offline.
  if (!device || !b(*device, "online")) {
    app.para(app.t("gamesOffline"), {50, top, inner, 40}, 13, app.palette.muted);
    return;
  }
  if (!device->contains("games") || !(*device)["games"].is_array() || (*device)["games"].empty()) {
    app.para(app.t("gamesNone"), {50, top, inner, 40}, 13, app.palette.muted);
    return;
  }
  const Json& games = (*device)["games"];
  // height - 20 is the card's lower edge: it starts at 76 and is height - 96 high.
  const GamesGrid grid = games_grid(inner, top, height - 20, games.size(), app.page);
  const std::size_t per_page = grid.columns * grid.rows, first = grid.page * per_page;
  const std::string id = s(*device, "id");
  // The second condition ends a short last page: with 30 games and 12 a page, page 2 starts at 24
  // and draws six.
  for (std::size_t k = 0; k < per_page && first + k < games.size(); ++k) {
    // Tiles fill row by row: with four columns, k = 5 lands in column 1 of row 1. The division for
    // the row must stay in integers, before the cast.
    const float x = 50 + static_cast<float>(k % grid.columns) * (grid.tile_width + GAP);
    const float y = top + static_cast<float>(k / grid.columns) * ROW_STEP;
    tile(app, id, games[first + k], {x, y, grid.tile_width, TILE_HEIGHT});
  }
  // Pages count from 0 inside and from 1 on screen; a single page needs no counter or arrows.
  if (grid.pages <= 1) return;
  app.text(fmt::format("{} / {}", grid.page + 1, grid.pages), {width / 2 - 40, height - 70, 80, 34}, 13, 700,
           app.palette.muted, Align::Centre, Direction::LeftToRight);
  // From the page shown, not the stored one, so a stale page number never skips a page.
  if (grid.page > 0)
    app.button(width / 2 - 140, height - 70, 90, 34, "\xE2\x80\xB9", Style::Plain, act::GamesPage{grid.page - 1});
  if (grid.page + 1 < grid.pages)
    app.button(width / 2 + 50, height - 70, 90, 34, "\xE2\x80\xBA", Style::Plain, act::GamesPage{grid.page + 1});
}

}  // namespace zepa::ui::native
