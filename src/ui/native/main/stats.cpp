/*
 * Draws the statistics card: five figures side by side, with a small line chart under those that
 * have a history. stats_card first picks the source, the player's side before the host's, and
 * formats the values into tiles; a single loop then draws them. chart() scales a history and has
 * sparkline() turn its latest samples into points. The histories belong to `app` and are only read
 * here.
 */
#include "ui/native/main/stats.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ui/native/main/card.hpp"

namespace zepa::ui::native {
namespace {

const std::string DASH = "\xE2\x80\x94";

// `unit` and `history` may be null: then no unit is written and no chart drawn.
struct Tile {
  const char* label;
  std::string value;
  const char* unit;
  const std::vector<float>* history;
};

void chart(App& app, const std::vector<float>& history, R area) {
  const std::size_t count = std::min<std::size_t>(history.size(), 30);
  // The history must not be empty, which the caller's check for two samples ensures. The peak is
  // taken over the whole history, not just the 30 samples drawn; the floor of 1 avoids dividing by
  // zero.
  const float top = std::max(1.0f, *std::max_element(history.begin(), history.end()));
  const auto points = sparkline(history, area, count, top);
  for (std::size_t j = 1; j < points.size(); ++j) {
    // Points go to the canvas as they are, so they are mirrored here.
    app.line({app.mirror_x(points[j - 1].x), points[j - 1].y}, {app.mirror_x(points[j].x), points[j].y},
             app.palette.accent, 2);
  }
}

}  // namespace

std::vector<Point> sparkline(std::span<const float> samples, R area, std::size_t count, float top) {
  count = std::min(count, samples.size());
  std::vector<Point> out;
  // A single point would divide by count - 1 = 0 below.
  if (count < 2) return out;
  const auto last = samples.subspan(samples.size() - count);
  for (std::size_t j = 0; j < count; ++j) {
    // With `top` 60 and an area at y 100, h 26, a sample of 30 gives 0.5 and y 113.
    const float share = std::min(std::max(last[j] / top, 0.0f), 1.0f);
    out.push_back({area.x + static_cast<float>(j) * area.w / static_cast<float>(count - 1),
                   area.y + area.h - share * area.h});
  }
  return out;
}

std::string elapsed_text(long long seconds) {
  seconds = std::max(seconds, 0LL);
  // Hours do not wrap at a day: 360000 gives "100:00:00".
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void stats_card(App& app, const Json& state, float top) {
  const Palette& p = app.palette;
  const Json& play = member(state, "play");
  const Json& host = member(state, "host");
  const bool playing = b(play, "connected"), hosting = !playing && !s(host, "client").empty();
  const Json& source = playing ? play : host;
  const bool idle = !playing && !hosting;
  // -1 stands for no latency, so the host side shows a dash.
  const double latency = playing ? number(play, "latency") : -1;
  const std::array<Tile, 5> tiles = {{
      {"frames", idle ? DASH : fmt::format("{:.0f}", number(source, playing ? "now_fps" : "out_fps")), "fps",
       &app.fps_hist},
      {"gLat", idle || latency < 0 ? DASH : fmt::format("{:.1f}", latency), "ms", nullptr},
      {"speed", idle ? DASH : fmt::format("{:.1f}", number(source, "mbps")), "Mbps", &app.mbps_hist},
      {"resolution", idle ? DASH : fmt::format("{}x{}", whole(number(source, "w")), whole(number(source, "h"))),
       nullptr, nullptr},
      {"session", idle ? elapsed_text(0) : elapsed_text(whole(number(source, "elapsed"))), nullptr, nullptr},
  }};
  card_frame(app, {24, top, app.width - 48, 132});
  const float tw = (app.width - 48 - 44) / 5;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const Tile& tile = tiles[i];
    const float x = 46 + static_cast<float>(i) * tw;
    app.text(app.t(tile.label), {x, top + 16, tw - 12, 18}, 12, 600, p.muted);
    const float vw = app.measure(tile.value, 30, 700);
    app.text(tile.value, {x, top + 40, std::min(vw + 6, tw - 12), 44}, 30, 700, p.text, Align::Start,
             Direction::LeftToRight);
    if (tile.unit)
      app.text(tile.unit, {x + vw + 8, top + 54, 60, 24}, 12, 600, p.muted, Align::Start, Direction::LeftToRight);
    if (tile.history && !idle && tile.history->size() >= 2) chart(app, *tile.history, {x, top + 92, tw - 24, 26});
  }
}

}  // namespace zepa::ui::native
