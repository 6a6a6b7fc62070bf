// The statistics card under the main screen's cards: five figures of the running stream (the
// player's while this PC plays, else the host's while a player is in, else placeholders)
// with a line of the recent frame rate and bitrate. No hits. Window thread, inside a frame.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// The chart's points in layout coordinates for the last `count` of `samples` (at least 2),
// spread over `area` and scaled to `top`; a sample outside 0..top is held at the edge.
std::vector<Point> sparkline(std::span<const float> samples, R area, std::size_t count, float top);

// Seconds as hours, minutes and seconds of at least two digits each: 3725 gives "01:02:05".
std::string elapsed_text(long long seconds);

// The card at (24, top, W - 48, 132).
void stats_card(App& app, const Json& state, float top);

}  // namespace zepa::ui::native
