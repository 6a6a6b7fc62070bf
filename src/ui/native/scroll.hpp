// A view's vertical scroll, for views that can be taller than the window (the account view,
// the settings rows): one offset, kept while the view (and the settings tab) stays and reset
// when it changes. While the view draws, every layout rectangle moves up by the offset and
// only the band below the header shows it: drawing is clipped there, hits outside it are
// dropped (or cut to it) and a field is placed only while its control lies wholly inside. At offset 0 the view draws
// exactly as it would unscrolled. Window thread.
//
// Who moves it: the mouse wheel (`scroll_by` with SCROLL_STEP per notch), and a focus move
// that finds nothing further in its direction (one SCROLL_STEP that way).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zepa::ui::native {

struct App;

inline constexpr float SCROLL_TOP = 60;   // the band starts below the header's buttons
inline constexpr float SCROLL_STEP = 48;  // DIP per wheel notch or focus step
inline constexpr float SCROLL_MARGIN = 24;  // room left under the lowest element

struct Scroll {
  std::uint8_t view = 0;
  std::size_t tab = 0;
  float offset = 0;
  float bottom = 0;  // the lowest layout edge of the last frame drawn with it
};

// In force between `scroll_begin` and `scroll_end`.
struct ScrollBand {
  bool on = false;
  float shift = 0, top = 0, bottom = 0;
  float lowest = 0;  // the lowest layout edge drawn so far
};

// At the start of every frame, whatever the view: a view left and come back to starts at the
// top. `scroll_begin` does it too.
void scroll_follow(App& app);
// Around drawing a scrolled view; its band starts at `top` (the settings rows start under
// their tabs).
void scroll_begin(App& app, float top = SCROLL_TOP);
void scroll_end(App& app);
// Moves the offset by `dy` (positive: further down the view), within 0 and what the last
// frame's content needs; false when it did not move.
bool scroll_by(App& app, float dy);

// Draws what stays in place while the view scrolls (its card), for the life of the record.
class Unscrolled {
 public:
  explicit Unscrolled(App& app);
  ~Unscrolled();
  Unscrolled(const Unscrolled&) = delete;
  Unscrolled& operator=(const Unscrolled&) = delete;

 private:
  App& app_;
  float shift_;
};

}  // namespace zepa::ui::native
