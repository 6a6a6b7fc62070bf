// The native window's one record and the drawing primitives every view uses.
//
// How a view draws: it is a function `void view(App& app, const Json& data)` called by paint
// inside a frame. It lays out in English coordinates (DIP, origin top left of the client
// area, `app.width` x `app.height`) and draws only through the App methods below; in Arabic
// they mirror every rectangle (x' = width - x - w) and lay text right to left, so a view
// never mirrors by hand (except a line's points, which `App::line` takes on screen). Colours
// come from `app.palette`, texts from `app.t("key")`.
//
// How a view registers hits: `button` and `field` record their own; any other clickable
// element calls `app.hit(act, r)` right after drawing it, in drawing order (later hits lie on
// top). To draw a focused look, an element asks `app.focus_here()` before recording its hit.
// The hit list and the placed fields are rebuilt every frame, so a region exists only while
// it is drawn.
//
// The record belongs to the window thread; every handler borrows it (`borrow`) for its own
// work only and never across `perform`, a popup or a call that may send the window a message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/clock.hpp"
#include "ui/native/act.hpp"
#include "ui/native/platform.hpp"
#include "ui/native/scroll.hpp"
#include "ui/state.hpp"

namespace zepa::ui::native {

using Json = nlohmann::json;
using Instant = os::MonotonicClock::time_point;

// A clickable region: its Act and its on-screen rectangle.
struct Hit {
  Act act;
  R r;
  friend bool operator==(const Hit&, const Hit&) = default;
};

struct Palette {
  Colour background, card, inset, line, text, muted, dim, accent, on_accent, danger;
  friend bool operator==(const Palette&, const Palette&) = default;
};

enum class Style : std::uint8_t { Accent = 0, Plain = 1, Danger = 2, Quiet = 3 };

// A native text field's place: its control's rectangle in DIP (on screen) and whether the
// control is shown. A field whose control could not be made has no entry.
struct FieldSlot {
  R r;
  bool shown = false;
};

struct App;

// The views paint dispatches to (views.hpp); a test puts its own in to draw a given layout.
struct Views {
  void (*main)(App& app, const Json& data);
  void (*account)(App& app, const Json& data);
  void (*games)(App& app, const Json& data);
  void (*settings_rows)(App& app, const Json& data, float top);
  void (*setup)(App& app);
};

struct App {
  // `clock` outlives the record (the pad's repeat and the history sample read it).
  App(Platform platform, StatePtr state, const os::Clock& clock);

  Platform os;
  const os::Clock* clock;
  Views views;
  float scale = 1;
  float width = 100, height = 100;
  std::vector<std::vector<Point>> logo;  // figures in unit coordinates
  Palette palette;
  std::uint32_t edit_bg = 0, edit_fg = 0;  // 0xRRGGBB of the text fields

  StatePtr state;
  std::string json;  // the last state document taken
  Json data;         // `json` parsed; null until the first parse and after a parse error
  std::vector<float> fps_hist, mbps_hist;
  Instant sampled;

  std::vector<Hit> hits;
  std::optional<Act> hover;
  std::optional<Act> pressed;  // the Act under the mouse when its button went down
  std::optional<std::size_t> focus;
  bool keyboard = false;
  std::uint16_t pad_prev = 0;
  Instant pad_next;
  std::map<Field, FieldSlot> fields;
  std::vector<Field> placed;
  std::vector<Field> hidden_focused;  // settings fields that the last paint hid with the caret
  std::string dialog;  // which dialog the last frame showed, empty for none

  std::uint8_t view = 0;  // 0 main, 1 account, 2 settings, 3 games
  std::size_t tab = 0;    // 0 look, 1 pad and keys, 2 stream, 3 devices
  std::size_t page = 0;
  std::string device;
  bool arabic = true;
  bool register_account = false;
  bool recovery = false;
  std::uint8_t account_mode = 0;
  bool install_later = false;
  bool scanning = false;

  // Steam covers decoded on `covers_target` (covers/covers.hpp); none: the file did not decode.
  std::map<std::uint32_t, std::optional<Image>> covers;
  std::uint64_t covers_target = 0;

  // The scrolled view's offset, and while it draws its band (scroll.hpp); `mirror` moves every
  // rectangle by the band's shift and notes how low the layout went.
  Scroll scroll;
  mutable ScrollBand band;

  Instant now() const;
  Canvas& canvas() { return *os.canvas; }

  // Layout to screen: mirrored in Arabic.
  R mirror(R r) const;
  float mirror_x(float x) const;

  // The primitives. Rectangles are in layout coordinates.
  void fill(R r, float radius, Colour colour);
  void stroke(R r, float radius, Colour colour, float width);
  void circle(Point centre, float radius, Colour colour);
  // Points on screen: a chart computes its own mirrored points.
  void line(Point from, Point to, Colour colour, float width);
  // The logo's figures scaled into `box`; only the box is mirrored, never the figure.
  void draw_logo(R box, Colour colour);
  void text(std::string_view text, R r, float size, std::uint16_t weight, Colour colour, Align align = Align::Start,
            Direction direction = Direction::Interface);
  // Wrapped at weight 400 from the top of `r`; the height used.
  float para(std::string_view text, R r, float size, Colour colour);
  float measure(std::string_view text, float size, std::uint16_t weight);
  // Width 0 or less: the caption's width plus 44 (height 44 or more) or 26. The width used.
  float button(float x, float y, float w, float h, std::string_view caption, Style style, Act act);
  // The input box of a text field: records Act 52 for the whole box and the field's placement.
  void field(Field id, R r);
  std::string field_text(Field id) const;
  // Sets a field's text (Acts clear fields with it); nothing when it does not exist.
  void set_field_text(Field id, std::string_view text);
  // A picture filling the rounded rectangle `clip`, stretched to `placed` (both mirrored).
  void picture(const Image& image, R clip, float radius, R placed);
  Format format(float size, std::uint16_t weight, Align align, Direction direction, bool wrap) const;

  // A clickable region drawn by the caller.
  void hit(Act act, R r);
  // Whether the element about to record the next hit has the keyboard focus.
  bool focus_here() const;
  std::string t(std::string_view key) const;
};

// The member of an object, or null (also when `value` is not an object).
const Json& member(const Json& value, std::string_view key);
// The member when it is a boolean, else false; when it is a string, else empty.
bool b(const Json& value, std::string_view key);
std::string s(const Json& value, std::string_view key);
std::string s_field(const Json& value, std::string_view key);
// Percent-encoding of a form value: letters, digits and - . _ ~ as they are.
std::string enc(std::string_view text);

// The window thread's record. `install` builds it in place; `borrow` lends it for one handler:
// empty when there is no record or it is already lent, so a re-entered handler skips its work.
void install(App app);
void uninstall();
class Borrow {
 public:
  Borrow() = default;
  explicit Borrow(App* app) : app_(app) {}
  Borrow(Borrow&& other) noexcept : app_(std::exchange(other.app_, nullptr)) {}
  Borrow& operator=(Borrow&&) = delete;
  ~Borrow();
  explicit operator bool() const { return app_ != nullptr; }
  App& operator*() const { return *app_; }
  App* operator->() const { return app_; }

 private:
  App* app_ = nullptr;
};
Borrow borrow();

// The window is the installer window.
extern bool SETUP_MODE;

}  // namespace zepa::ui::native
