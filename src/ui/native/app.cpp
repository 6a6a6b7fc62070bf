/*
 * Turns a view's layout calls into canvas calls, clickable regions and text field positions.
 * Rectangles pass through mirror, which flips them for Arabic and shifts them while a scroll band
 * is on; line takes screen points instead. Hits are stored in drawing order and the keyboard focus
 * is an index into them, so the order of a view's calls decides which element looks focused. The
 * record is local to its thread and is lent to one holder at a time.
 */
#include "ui/native/app.hpp"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "ui/native/texts.hpp"
#include "ui/native/views.hpp"

namespace zepa::ui::native {
namespace {

// On another thread this is empty, so borrow yields nothing there.
thread_local std::optional<App> APP;
thread_local bool LENT = false;

struct ButtonLook {
  std::optional<Colour> fill, active_fill, outline;
  Colour caption;
};

// Quiet leaves the switch for the last return: no fill until the button is active, and no outline.
ButtonLook look(const Palette& p, Style style) {
  switch (style) {
    case Style::Accent: return {p.accent, with_alpha(p.accent, 0.86f), std::nullopt, p.on_accent};
    case Style::Plain: return {p.inset, p.line, p.line, p.text};
    case Style::Danger: return {p.inset, with_alpha(p.danger, 0.18f), with_alpha(p.danger, 0.45f), p.danger};
    case Style::Quiet: break;
  }
  return {std::nullopt, p.inset, std::nullopt, p.muted};
}

}  // namespace

bool SETUP_MODE = false;

// The views are filled by position, so their order must match the members of Views. Several share
// one signature, and a swap would still compile.
App::App(Platform platform, StatePtr state_in, const os::Clock& clock_in)
    : os(std::move(platform)),
      clock(&clock_in),
      views{main_screen, account_screen, games_screen, settings_rows, setup_screen},
      state(std::move(state_in)) {
  sampled = now();
  pad_next = sampled;
}

Instant App::now() const { return clock->now(); }

float App::mirror_x(float x) const { return arabic ? width - x : x; }

// With a width of 100, x 10 and w 30 become x 60 in Arabic. The lowest edge is noted before the
// shift, so it stays in layout coordinates however far the view is scrolled.
R App::mirror(R r) const {
  if (arabic) r.x = width - r.x - r.w;
  if (band.on) {
    band.lowest = std::max(band.lowest, r.y + r.h);
    r.y -= band.shift;
  }
  return r;
}

void App::fill(R r, float radius, Colour colour) { canvas().fill(mirror(r), radius, colour); }

void App::stroke(R r, float radius, Colour colour, float line_width) {
  canvas().stroke(mirror(r), radius, colour, line_width);
}

void App::circle(Point centre, float radius, Colour colour) {
  canvas().ellipse({mirror_x(centre.x), centre.y - (band.on ? band.shift : 0)}, radius, radius, colour);
}

void App::line(Point from, Point to, Colour colour, float line_width) { canvas().line(from, to, colour, line_width); }

void App::draw_logo(R box, Colour colour) {
  // Points are fractions of the placed box: (0.5, 0.25) in a box at (20, 40) of 100 by 80 lands on
  // (70, 60).
  const R on_screen = mirror(box);
  std::vector<std::vector<Point>> placed;
  for (const auto& figure : logo) {
    if (figure.empty()) continue;
    auto& points = placed.emplace_back();
    for (const Point p : figure) points.push_back({on_screen.x + p.x * on_screen.w, on_screen.y + p.y * on_screen.h});
  }
  if (!placed.empty()) canvas().figures(placed, colour);
}

Format App::format(float size, std::uint16_t weight, Align align, Direction direction, bool wrap) const {
  return make_format(size, weight, align, direction, wrap, arabic);
}

void App::text(std::string_view content, R r, float size, std::uint16_t weight, Colour colour, Align align,
               Direction direction) {
  canvas().text(content, mirror(r), format(size, weight, align, direction, false), colour);
}

float App::para(std::string_view content, R r, float size, Colour colour) {
  const Format f = format(size, 400, Align::Start, Direction::Interface, true);
  // Without a measured height one line is assumed, 1.4 times the text size. The caller gets the
  // height without the 2 that is added to the box.
  const float used = canvas().paragraph_height(content, r.w, f).value_or(size * 1.4f);
  R box = mirror(r);
  box.h = used + 2;
  canvas().paragraph(content, box, f, colour);
  return used;
}

float App::measure(std::string_view content, float size, std::uint16_t weight) {
  const Format f = format(size, weight, Align::Start, Direction::Interface, false);
  if (const auto width_used = canvas().measure(content, f)) return *width_used;
  // The fallback counts bytes, not characters: 10 bytes at size 20 give 110.
  return size * static_cast<float>(content.size()) * 0.55f;
}

// The size of the list is the index that the next hit will get, so the answer changes as soon as
// that hit is recorded.
bool App::focus_here() const { return keyboard && focus == hits.size(); }

void App::hit(Act act, R r) {
  R on_screen = mirror(r);
  if (band.on) {
    // Outside the band nothing can be clicked or focused; an element across its edge is cut.
    const float top = std::max(on_screen.y, band.top), bottom = std::min(on_screen.y + on_screen.h, band.bottom);
    if (bottom <= top) return;
    on_screen.y = top;
    on_screen.h = bottom - top;
  }
  hits.push_back({std::move(act), on_screen});
}

float App::button(float x, float y, float w, float h, std::string_view caption, Style style, Act act) {
  const float size = h >= 44 ? 15.0f : 13.0f;
  // A caption 80 wide gives 124 at height 44, and 106 at height 30.
  if (w <= 0) w = measure(caption, size, 700) + (h >= 44 ? 44.0f : 26.0f);
  // Both questions are asked before hit below, which takes the Act over and moves the focus index
  // on.
  const bool active = hover == act || focus_here();
  const bool focused = focus_here();
  const ButtonLook l = look(palette, style);
  const R box{x, y, w, h};
  if (const auto fill_colour = active ? l.active_fill : l.fill) fill(box, h / 2, *fill_colour);
  if (l.outline) stroke(box, h / 2, *l.outline, 1);
  if (focused) stroke({x - 3, y - 3, w + 6, h + 6}, h / 2 + 3, palette.accent, 2);
  text(caption, box, size, 700, l.caption, Align::Centre);
  hit(std::move(act), box);
  return w;
}

void App::field(Field id, R r) {
  const bool focused = os.fields->focused() == id;
  fill(r, 12, palette.inset);
  if (focused) {
    stroke(r, 12, palette.accent, 1.5f);
  } else {
    stroke(r, 12, palette.line, 1);
  }
  // The control is 22 high and centred in the box: a box at y 100 and 44 high puts it at y 111.
  const R control = mirror({r.x + 12, r.y + (r.h - 22) / 2, r.w - 24, 22});
  // A control is a window of its own that no clip reaches: shown only wholly inside the band.
  const bool inside = !band.on || (control.y >= band.top && control.y + control.h <= band.bottom);
  // Outside the band the slot keeps its earlier rectangle and the id stays out of `placed`.
  if (auto slot = fields.find(id); slot != fields.end() && inside) slot->second.r = control;
  if (inside) placed.push_back(id);
  hit(act::FocusField{id}, r);
}

std::string App::field_text(Field id) const {
  if (!fields.contains(id)) return {};
  return os.fields->text(id);
}

void App::set_field_text(Field id, std::string_view content) {
  if (fields.contains(id)) os.fields->set_text(id, content);
}

void App::picture(const Image& image, R clip, float radius, R placed_r) {
  canvas().picture(image, mirror(clip), radius, mirror(placed_r));
}

std::string App::t(std::string_view key) const { return texts::lookup(texts::T(), arabic, key); }

// The result refers into `value`, which must outlive it; the static null serves the other cases.
const Json& member(const Json& value, std::string_view key) {
  static const Json NONE;
  if (!value.is_object()) return NONE;
  const auto found = value.find(key);
  return found == value.end() ? NONE : *found;
}

bool b(const Json& value, std::string_view key) {
  if (!value.is_object()) return false;
  const auto found = value.find(key);
  return found != value.end() && found->is_boolean() && found->get<bool>();
}

std::string s(const Json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::string s_field(const Json& value, std::string_view key) { return s(value, key); }

std::string enc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // As unsigned, bytes above 0x7F do not turn negative, so each gives two hex digits: a space
    // becomes %20 and a UTF-8 é becomes %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

void install(App app) {
  // A live Borrow points into APP, so the record must not be replaced or removed while it is lent.
  assert(!LENT);
  APP.emplace(std::move(app));
}

void uninstall() {
  assert(!LENT);
  APP.reset();
}

Borrow::~Borrow() {
  // Empty and moved-from borrows leave the flag alone; otherwise a refused inner borrow would
  // release the outer one's loan.
  if (app_) LENT = false;
}

Borrow borrow() {
  if (!APP || LENT) return {};
  LENT = true;
  return Borrow(&*APP);
}

}  // namespace zepa::ui::native
