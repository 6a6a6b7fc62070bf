/*
 * Turns window events into changes of the App record and into Acts. Pointer and pad handlers work
 * on app.hits, the rectangles and Acts of the current frame, and on the hover, pressed and focus
 * fields kept between events. A handler borrows the record, changes it or copies out an Act, and
 * lets go before calling perform, commit_field or a window method that can lead back into another
 * handler. If the record cannot be borrowed, the event is dropped. Start-up runs through make_app,
 * which needs the platform's window and fields ready.
 */
#include "ui/native/window.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "cloud/cloud.hpp"
#include "os/env.hpp"
#include "settings/settings.hpp"
#include "ui/native/focus.hpp"
#include "ui/native/paint.hpp"
#include "ui/native/perform.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {
namespace {

using namespace std::chrono_literals;

constexpr float LOGO_WIDTH = 1542, LOGO_HEIGHT = 1353;
constexpr std::int16_t STICK = 16000;
constexpr auto PAD_FIRST_REPEAT = 380ms, PAD_REPEAT = 110ms;

// A DPI below 96, zero included, counts as 96, so the scale is at least 1; 144 gives 1.5.
float dpi_scale(unsigned dpi) { return static_cast<float>(std::max(dpi, 96u)) / 96.0f; }

// The whole word must be a number: 12.5 is read, while 12px or an empty word gives 0.
float number(std::string_view word) {
  float value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size() ? value : 0.0f;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// Searches from the back, so where rectangles overlap the one added last wins. The right and
// bottom edges are outside, so two touching rectangles never both claim a point.
std::optional<std::size_t> hit_at(const App& app, Point p) {
  for (std::size_t i = app.hits.size(); i-- > 0;) {
    const R& r = app.hits[i].r;
    if (r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h) return i;
  }
  return std::nullopt;
}

std::optional<Act> act_at(Point p) {
  Borrow app = borrow();
  if (!app) return std::nullopt;
  const auto i = hit_at(*app, p);
  return i ? std::optional<Act>(app->hits[*i].act) : std::nullopt;
}

// The focus index may be left over from a frame with more hits, so it is checked against the
// current list.
std::optional<Act> focused_act(const App& app) {
  if (!app.keyboard || !app.focus || *app.focus >= app.hits.size()) return std::nullopt;
  return app.hits[*app.focus].act;
}

// One step of the pad's directional repeat: the direction to move, if any.
std::optional<Point> pad_move(App& app, std::uint16_t bits, std::uint16_t pressed) {
  static constexpr struct {
    std::uint16_t bit;
    Point step;
  } DIRECTIONS[] = {{PAD_UP, {0, -1}}, {PAD_DOWN, {0, 1}}, {PAD_LEFT, {-1, 0}}, {PAD_RIGHT, {1, 0}}};
  const std::uint16_t held = bits & 0xF;
  if (held == 0) return std::nullopt;
  const Instant now = app.now();
  const std::uint16_t fresh = pressed & 0xF;
  // A new press moves at once and then waits 380 ms; while it is held, later moves come at least
  // 110 ms apart. Held from time 0, it is due again at 380 and 490 ms, each on the first poll at
  // or after that time.
  if (fresh == 0) {
    if (now < app.pad_next) return std::nullopt;
    app.pad_next = now + PAD_REPEAT;
  } else {
    app.pad_next = now + PAD_FIRST_REPEAT;
  }
  const std::uint16_t from = fresh != 0 ? fresh : held;
  // One step per poll: with two directions down, the first in the table wins, so up and right
  // together move up.
  for (const auto& d : DIRECTIONS) {
    if (from & d.bit) return d.step;
  }
  return std::nullopt;
}

}  // namespace

// Reads a path made of M, L and Z with absolute coordinates, split at white space. For "M771 0
// L1542 1353Z" the points are (0.5, 0) and (1, 1), and the Z stuck to the last number closes the
// figure. A missing class, path or closing quote gives an empty list.
std::vector<std::vector<Point>> parse_logo(std::string_view page) {
  std::vector<std::vector<Point>> figures;
  const std::size_t mark = page.find("class=\"mark\"");
  if (mark == std::string_view::npos) return figures;
  const std::size_t path = page.find(" d=\"", mark);
  if (path == std::string_view::npos) return figures;
  const std::size_t start = path + 4, end = page.find('"', start);
  if (end == std::string_view::npos) return figures;
  const auto list = words(page.substr(start, end - start));
  std::vector<Point> figure;
  // An empty figure is not stored, so a Z followed by an M does not leave a blank one between
  // them.
  const auto close = [&] {
    if (!figure.empty()) figures.push_back(std::move(figure));
    figure.clear();
  };
  for (std::size_t i = 0; i < list.size();) {
    std::string_view word = list[i];
    if (word == "Z") {
      close();
      ++i;
      continue;
    }
    if (word.starts_with('M')) {
      close();
      word.remove_prefix(1);
    } else if (word.starts_with('L')) {
      word.remove_prefix(1);
    }
    // A letter standing alone leaves nothing after its removal; the coordinates are then the next
    // two words.
    if (word.empty()) {
      ++i;
      continue;
    }
    std::string_view y = i + 1 < list.size() ? list[i + 1] : std::string_view();
    const bool ends = y.ends_with('Z');
    while (y.ends_with('Z')) y.remove_suffix(1);
    figure.push_back({number(word) / LOGO_WIDTH, number(y) / LOGO_HEIGHT});
    if (ends) close();
    i += 2;
  }
  close();
  return figures;
}

App make_app(Platform platform, StatePtr state, const os::Clock& clock, std::string_view page) {
  App app(std::move(platform), std::move(state), clock);
  // The scale is set before the fields are created, and the snapshot comes after them because it
  // may set their colours.
  app.scale = dpi_scale(app.os.window->client().dpi);
  app.os.fields->set_scale(app.scale);
  for (Field id = 0; id < FIELD_COUNT; ++id) {
    const FieldRule& rule = field_rule(id);
    if (app.os.fields->create(id, rule.limit, rule.password)) app.fields[id] = {};
  }
  app.logo = parse_logo(page);
  app.palette = palette_for(Theme::Dark, DEFAULT_ACCENT);
  snapshot(app);
  resize(app);
  return app;
}

// The wanted size grows with the DPI but is cut to 92% of the screen's width and 90% of its
// height. At 144 DPI on a 1920 wide screen the main window wants 1980 pixels and gets 1766.
// Fractions are cut off.
PixelRect initial_placement(unsigned dpi, int screen_width, int screen_height, bool setup) {
  const float s = dpi_scale(dpi);
  const float base_w = setup ? 1000.0f : 1320.0f, base_h = setup ? 680.0f : 860.0f;
  const float w = std::min(base_w * s, 0.92f * static_cast<float>(screen_width));
  const float h = std::min(base_h * s, 0.90f * static_cast<float>(screen_height));
  const float x = (static_cast<float>(screen_width) - w) / 2, y = (static_cast<float>(screen_height) - h) / 2;
  return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

PixelSize minimum_size(unsigned dpi) {
  const float s = dpi_scale(dpi);
  return {static_cast<int>(960 * s), static_cast<int>(640 * s)};
}

bool close_hides() {
  if (os::get_env("ZEPA_STAY")) return true;
  // The cloud client is asked last, so with the setting off it is not fetched at all.
  if (settings::Settings::load().get("stay_online") != "1") return false;
  const auto client = cloud::get();
  return client && client->signed_in();
}

void resize(App& app) {
  const ClientSize client = app.os.window->client();
  const float s = static_cast<float>(client.dpi) / 96.0f;
  // Only a real change of scale reaches the fields and drops the canvas target; a plain resize
  // keeps both. The size is stored in DIP: 1600 by 900 pixels at 120 DPI become 1280 by 720.
  if (std::fabs(s - app.scale) > 0.01f) {
    app.scale = s;
    app.os.fields->set_scale(s);
    app.os.canvas->drop_target();
  }
  app.width = static_cast<float>(client.width) / s;
  app.height = static_cast<float>(client.height) / s;
}

Point mouse_point(std::uint32_t lparam, float scale) {
  // The cast to a signed half keeps positions left of or above the client area negative: a low
  // half of 0xFFF8 is -8, not 65528, and at scale 2 gives -4.
  const auto x = static_cast<std::int16_t>(lparam & 0xFFFF), y = static_cast<std::int16_t>(lparam >> 16);
  return {static_cast<float>(x) / scale, static_cast<float>(y) / scale};
}

void on_mouse_move(Point p) {
  Borrow app = borrow();
  if (!app) return;
  // The ring must go at once, not at the next repaint for some other reason.
  if (std::exchange(app->keyboard, false)) app->os.window->invalidate();
  const auto i = hit_at(*app, p);
  if (i) {
    // Compares Acts rather than positions in the list, so a repaint that reorders the hits does
    // not count as a new hover.
    if (app->hover != app->hits[*i].act) {
      app->hover = app->hits[*i].act;
      app->os.window->invalidate();
    }
    app->os.window->set_cursor(Cursor::Hand);
    return;
  }
  if (app->hover) {
    app->hover.reset();
    app->os.window->invalidate();
  }
  app->os.window->set_cursor(Cursor::Arrow);
}

void on_wheel(float notches) {
  Borrow app = borrow();
  if (app && scroll_by(*app, -notches * SCROLL_STEP)) app->os.window->invalidate();
}

void on_mouse_leave() {
  Borrow app = borrow();
  if (!app || !app->hover) return;
  app->hover.reset();
  app->os.window->invalidate();
}

void on_button_down(Point p) {
  Borrow app = borrow();
  if (!app) return;
  const auto i = hit_at(*app, p);
  app->pressed = i ? std::optional<Act>(app->hits[*i].act) : std::nullopt;
  // Captured even when nothing was hit, so each press that reaches the record is paired with the
  // release in on_button_up.
  app->os.window->capture(true);
}

// A drag or a title-bar double click that ends on a button must not press it: the press and the
// release have to land on the same Act.
void on_button_up(Point p) {
  std::optional<Act> pressed;
  // The pointer is taken out so the record is free during the calls below: focus_main can take the
  // caret from a field, and on_field_focus then needs the record to save it.
  Window* window = nullptr;
  {
    Borrow app = borrow();
    if (!app) return;
    pressed = std::exchange(app->pressed, std::nullopt);
    window = app->os.window.get();
  }
  window->capture(false);
  const auto released = act_at(p);
  if (!released) {
    window->focus_main();
    return;
  }
  if (pressed != released) return;
  // A field loses the caret (and saves) before the Act, so the Act reads what was typed.
  if (!std::holds_alternative<act::FocusField>(*released)) window->focus_main();
  perform(*released);
}

void on_key(Key key, bool shift) {
  std::optional<Act> run;
  {
    Borrow app = borrow();
    if (!app) return;
    switch (key) {
      case Key::Tab: {
        app->keyboard = true;
        const std::size_t n = std::max<std::size_t>(app->hits.size(), 1);
        // The first Tab lands on hit 0, with or without Shift. After that it wraps: with five
        // hits, Shift+Tab from 0 goes to (0 + 5 - 1) % 5 = 4. Taking n as at least 1 avoids a
        // division by zero when the frame has no hits.
        app->focus = !app->focus ? 0 : shift ? (*app->focus + n - 1) % n : (*app->focus + 1) % n;
        app->os.window->invalidate();
        break;
      }
      case Key::Left: move_focus(*app, -1, 0); app->os.window->invalidate(); break;
      case Key::Up: move_focus(*app, 0, -1); app->os.window->invalidate(); break;
      case Key::Right: move_focus(*app, 1, 0); app->os.window->invalidate(); break;
      case Key::Down: move_focus(*app, 0, 1); app->os.window->invalidate(); break;
      case Key::Enter:
      case Key::Space: run = focused_act(*app); break;
      case Key::Escape: run = act::ShowView{0}; break;
    }
  }
  if (run) perform(std::move(*run));
}

void on_pad(std::optional<PadReading> pad) {
  if (!pad) return;
  std::optional<Act> run;
  {
    Borrow app = borrow();
    if (!app) return;
    std::uint16_t bits = pad->buttons;
    // The stick is folded into the same bits as the directional buttons, so both share one repeat.
    // The limit is strict: a reading of exactly 16000 still counts as centred.
    if (pad->ly > STICK) bits |= PAD_UP;
    if (pad->ly < -STICK) bits |= PAD_DOWN;
    if (pad->lx < -STICK) bits |= PAD_LEFT;
    if (pad->lx > STICK) bits |= PAD_RIGHT;
    if (!app->os.window->foreground()) {
      // Remembered in the background too, so a button already held when the window comes forward
      // is not taken for a new press.
      app->pad_prev = bits;
      return;
    }
    const auto pressed = static_cast<std::uint16_t>(bits & ~app->pad_prev);
    app->pad_prev = bits;
    if (const auto step = pad_move(*app, bits, pressed)) {
      move_focus(*app, static_cast<int>(step->x), static_cast<int>(step->y));
      app->os.window->invalidate();
    }
    if (pressed & PAD_A) {
      app->keyboard = true;
      // Unlike Enter, A does not need the keyboard flag set beforehand; it sets the flag itself
      // and runs whatever has the focus.
      if (app->focus && *app->focus < app->hits.size()) run = app->hits[*app->focus].act;
    } else if (pressed & PAD_B) {
      run = act::ShowView{0};
    } else if (pressed & PAD_START) {
      run = act::ShowView{static_cast<std::uint8_t>(app->view == 2 ? 0 : 2)};
    }
  }
  if (run) perform(std::move(*run));
}

void on_state_timer() {
  Borrow app = borrow();
  if (app && snapshot(*app)) app->os.window->invalidate();
}

void on_refresh() {
  Borrow app = borrow();
  if (!app) return;
  snapshot(*app);
  // Repaints without asking whether the text changed: a notice from note is not part of the state
  // text, so a comparison would miss it.
  app->os.window->invalidate();
}

void on_show() {
  Window* window = nullptr;
  // The borrow ends with this statement, so a handler that bring_up sets off can borrow the
  // record.
  if (Borrow app = borrow()) window = app->os.window.get();
  if (window) window->bring_up();
}

void on_size() {
  Borrow app = borrow();
  if (!app) return;
  resize(*app);
  app->os.window->invalidate();
}

void on_paint() {
  std::vector<Field> hidden;
  {
    Borrow app = borrow();
    if (!app) return;
    paint(*app);
    hidden = std::exchange(app->hidden_focused, {});
  }
  // The frame hid these with the caret; their kill-focus found the record in use.
  for (const Field id : hidden) commit_field(id);
}

void on_field_focus(Field id, bool gained) {
  // Saved before this function borrows the record, because commit_field takes only the id and has
  // to reach the record itself.
  if (!gained) commit_field(id);
  if (Borrow app = borrow()) app->os.window->invalidate();
}

bool on_enter_in_field(Field id) {
  EnterRule rule = SaveField{};
  Window* window = nullptr;
  {
    Borrow app = borrow();
    if (!app) return false;
    // The rule is copied out while the record is held and carried out after release, since both
    // perform and commit_field need it free.
    rule = enter_rule(id, app->data, app->register_account);
    window = app->os.window.get();
  }
  if (auto* act = std::get_if<Act>(&rule)) {
    perform(std::move(*act));
  } else {
    commit_field(id);
    window->focus_main();
  }
  return true;
}

void on_close() {
  Window* window = nullptr;
  if (Borrow app = borrow()) window = app->os.window.get();
  if (!window) return;
  if (close_hides()) {
    window->hide();
  } else {
    window->quit(0);
  }
}

}  // namespace zepa::ui::native
