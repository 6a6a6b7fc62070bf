/*
 * Keeps the scroll offset within what the last drawn frame needed: `scroll_end` stores the lowest
 * edge reached, and the next `scroll_begin` or `scroll_by` clamps against it.
 */
#include "ui/native/scroll.hpp"

#include <algorithm>

#include "ui/native/app.hpp"

namespace zepa::ui::native {
namespace {

// Content ending at 1000 in a window 860 high allows 1000 + 24 - 860 = 164; content that fits
// allows 0, so it cannot move.
float most(const App& app) { return std::max(0.0f, app.scroll.bottom + SCROLL_MARGIN - app.height); }

}  // namespace

void scroll_follow(App& app) {
  if (app.scroll.view != app.view || app.scroll.tab != app.tab) app.scroll = Scroll{app.view, app.tab};
}

void scroll_begin(App& app, float top) {
  scroll_follow(app);
  Scroll& scroll = app.scroll;
  scroll.offset = std::clamp(scroll.offset, 0.0f, most(app));
  app.band = ScrollBand{true, scroll.offset, top, app.height, 0};
  app.canvas().clip(R{0, top, app.width, app.height - top});
}

void scroll_end(App& app) {
  app.scroll.bottom = app.band.lowest;
  app.band = ScrollBand{};
  app.canvas().clip(std::nullopt);
}

bool scroll_by(App& app, float dy) {
  const float before = app.scroll.offset;
  app.scroll.offset = std::clamp(before + dy, 0.0f, most(app));
  return app.scroll.offset != before;
}

Unscrolled::Unscrolled(App& app) : app_(app), shift_(app.band.shift) { app_.band.shift = 0; }

Unscrolled::~Unscrolled() { app_.band.shift = shift_; }

}  // namespace zepa::ui::native
