/*
 * Chooses a display mode, works out screen positions and formats both for printing. A mode is
 * chosen in two steps, first the size and then the rate among the modes of that size. The placing
 * functions only return moves, which the caller has to carry out; an empty answer means that
 * nothing needs moving.
 */
#include "vdd/layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace zepa::vdd {
namespace {

// Doubles backslashes and leaves other characters as they are, so \\.\DISPLAY1 comes out as
// "\\\\.\\DISPLAY1".
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::optional<display::Mode> pick_mode(std::span<const display::Mode> modes, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t hz) {
  if (modes.empty()) return std::nullopt;
  // Zero marks a request without a usable shape. It turns same_shape off, which also avoids
  // dividing by it.
  const float want = height == 0 ? 0.0f : static_cast<float>(width) / static_cast<float>(height);
  const auto exact = [&](const display::Mode& m) { return m.width == width && m.height == height; };
  const auto same_shape = [&](const display::Mode& m) {
    if (m.width < width || m.height < height || m.height == 0 || want == 0.0f) return false;
    const float aspect = static_cast<float>(m.width) / static_cast<float>(m.height);
    // The tolerance is relative to the wanted shape: for 1920x1080 (1.778), 2560x1440 passes with
    // no difference, while 1920x1200 (1.6) is 10 % off and fails.
    return std::fabs(aspect - want) / want < 0.02f;
  };
  // Exact modes come first and cost 0, so an exact size always wins.
  std::optional<display::Mode> sized;
  std::uint32_t best_key = std::numeric_limits<std::uint32_t>::max();
  for (const bool exact_pass : {true, false}) {
    for (const display::Mode& m : modes) {
      if (exact_pass ? !exact(m) : !same_shape(m)) continue;
      const std::uint32_t key = exact(m) ? 0 : m.width * m.height;
      // The strict comparison keeps the earlier mode when two cost the same. After an exact match
      // the key is 0, so the second pass cannot replace it.
      if (!sized || key < best_key) sized = m, best_key = key;
    }
  }
  if (!sized) {
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (const display::Mode& m : modes) {
      // Taking the smaller from the larger keeps the unsigned differences from wrapping. For
      // 1000x700, 1280x720 costs 280 + 20 = 300 and 1920x1080 costs 920 + 380 = 1300, so the first
      // is taken.
      const std::uint64_t d = std::uint64_t{std::max(m.width, width) - std::min(m.width, width)} +
                              (std::max(m.height, height) - std::min(m.height, height));
      if (d < best) sized = m, best = d;
    }
  }
  std::optional<display::Mode> chosen;
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  for (const display::Mode& m : modes) {
    if (m.width != sized->width || m.height != sized->height) continue;
    // For 100 Hz, a 90 Hz mode costs 10 * 4 = 40 and a 144 Hz one 44, so 90 is chosen; 60 Hz would
    // cost 160 and lose to 144.
    const std::uint64_t d = m.hz < hz ? std::uint64_t{hz - m.hz} * 4 : m.hz - hz;
    if (d < best) chosen = m, best = d;
  }
  return chosen;
}

std::vector<Move> right_of(std::span<const Screen> others, std::uint32_t offset) {
  if (others.empty()) return {};
  // The left and top edges may come from different screens. With screens at (-1920, 0) and (0,
  // -200) and an offset of 2560, the edges are -1920 and -200, and the screens go to (2560, 200)
  // and (4480, 0).
  std::int32_t min_x = others.front().x, min_y = others.front().y;
  for (const Screen& s : others) min_x = std::min(min_x, s.x), min_y = std::min(min_y, s.y);
  std::vector<Move> moves;
  for (const Screen& s : others)
    moves.push_back({s.name, static_cast<std::int32_t>(s.x - min_x + static_cast<std::int64_t>(offset)), s.y - min_y});
  return moves;
}

std::vector<Move> anchored(std::span<const Screen> screens) {
  if (screens.empty()) return {};
  if (std::any_of(screens.begin(), screens.end(), [](const Screen& s) { return s.x == 0 && s.y == 0; })) return {};
  const Screen* anchor = &screens.front();
  for (const Screen& s : screens)
    if (std::tie(s.x, s.y) < std::tie(anchor->x, anchor->y)) anchor = &s;
  std::vector<Move> moves;
  // Comparing addresses rather than positions makes exactly one screen primary, even if two share
  // a position. Screens at (1920, 0) and (3840, -100) go to (0, 0) and (1920, -100).
  for (const Screen& s : screens) moves.push_back({s.name, s.x - anchor->x, s.y - anchor->y, &s == anchor});
  return moves;
}

std::string list_form(std::span<const Screen> screens) {
  std::string out = "[";
  for (const Screen& s : screens) {
    if (out.size() > 1) out += ", ";
    out += fmt::format("({}, {}, ({}, {}), ({}, {}))", quoted(s.name), quoted(s.monitor), s.x, s.y, s.width, s.height);
  }
  return out + "]";
}

std::vector<std::string> mode_lines(std::span<const display::Mode> modes) {
  using Entry = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  std::vector<Entry> sorted;
  for (const display::Mode& m : modes) sorted.emplace_back(m.width, m.height, m.hz);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> lines;
  // Sorting has put equal sizes side by side, so one pass groups them; the inner loop moves i on
  // to the next size. 1920x1080 at 144 and 60 becomes "1920x1080 @ 60/144".
  for (std::size_t i = 0; i < sorted.size();) {
    const auto [width, height, first] = sorted[i];
    std::string line = fmt::format("{}x{} @ {}", width, height, first);
    for (++i; i < sorted.size() && std::get<0>(sorted[i]) == width && std::get<1>(sorted[i]) == height; ++i)
      line += fmt::format("/{}", std::get<2>(sorted[i]));
    if (lines.empty() || lines.back() != line) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace zepa::vdd
