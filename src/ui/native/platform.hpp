// The window's operating-system objects behind three small interfaces: the canvas it draws
// on (Direct2D and DirectWrite on Windows, a recorder natively, record.hpp), the fifteen text
// fields (EDIT children on Windows, in-memory fields natively) and the main window with its
// popup menu. Views never call these: they draw with the App's primitives (app.hpp), which
// mirror Arabic layouts, pick the text format and record hits, and hand the canvas on-screen
// rectangles in device-independent pixels (DIP, 1/96 inch); a view places a field with
// `App::field` and reads it with `App::field_text`, and paint moves and shows the controls.
//
// Re-entry is real on Windows and copied natively: focusing, hiding or moving a field that
// has the caret reports the lost focus at once (EN_KILLFOCUS inside the call), and the popup
// runs a nested message loop. So no caller may hold the App record across these calls
// unless it copes with a handler finding the record in use. Window thread only.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::ui::native {

// A rectangle in DIP; views lay out in English (left-to-right) coordinates.
struct R {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const R&, const R&) = default;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// 0xRRGGBB and an opacity.
constexpr Colour rgb(std::uint32_t rrggbb, float alpha = 1) {
  return {static_cast<float>((rrggbb >> 16) & 0xFF) / 255.0f, static_cast<float>((rrggbb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rrggbb & 0xFF) / 255.0f, alpha};
}
constexpr Colour with_alpha(Colour colour, float alpha) { return {colour.r, colour.g, colour.b, alpha}; }

// Start is the interface language's start edge: the left in English, the right in Arabic.
enum class Align : std::uint8_t { Start = 0, Centre = 1, End = 2 };

// Which way a text runs: as the interface does; left to right in either language (codes,
// addresses, numbers); or right to left in either language (an Arabic game name).
enum class Direction : std::uint8_t { Interface = 0, LeftToRight = 1, RightToLeft = 2 };

// One cached text format. The size is kept as size x 10 truncated (12.5 gives 125), so
// 12.5 and 12.55 share a format. `arabic` is part of the key because the locale and the
// alignment of a left-to-right text both follow the interface language.
struct Format {
  std::uint32_t size10 = 0;
  std::uint16_t weight = 400;
  Align align = Align::Start;
  Direction direction = Direction::Interface;
  bool wrap = false;
  bool arabic = false;

  float size() const { return static_cast<float>(size10) / 10.0f; }
  // The text's reading direction.
  bool right_to_left() const {
    return direction == Direction::RightToLeft || (direction == Direction::Interface && arabic);
  }
  friend auto operator<=>(const Format&, const Format&) = default;
};

Format make_format(float size, std::uint16_t weight, Align align, Direction direction, bool wrap, bool arabic);

// The format's paragraph alignment as DirectWrite counts it (leading edge of its reading
// direction): a text that runs against the interface has leading and trailing swapped, so
// Align::Start always lands on the interface's start edge.
enum class TextAlignment : std::uint8_t { Leading = 0, Centre = 1, Trailing = 2 };
TextAlignment text_alignment(const Format& format);

// Formats made once per key for the life of the window; `make(key)` gives an optional Made.
template <class Made>
class FormatCache {
 public:
  template <class Make>
  const Made* get(const Format& key, Make&& make) {
    if (auto found = made_.find(key); found != made_.end()) return &found->second;
    auto made = make(key);
    if (!made) return nullptr;
    return &made_.emplace(key, std::move(*made)).first->second;
  }
  std::size_t size() const { return made_.size(); }

 private:
  std::map<Format, Made> made_;
};

// Decoded pixels: 32-bit premultiplied BGRA, rows top down, no padding.
struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
};

// A picture made on one render target; `width` and `height` in DIP. Dropped with the target.
struct Image {
  std::shared_ptr<void> native;
  float width = 0, height = 0;
};

// Every call takes on-screen DIP. Without a render target (before the first frame, after a
// lost device) drawing calls do nothing while measuring still works.
class Canvas {
 public:
  virtual ~Canvas() = default;

  // Starts a frame, making the render target when there is none and clearing it to
  // `background`; false when the target cannot be made (the frame is skipped).
  virtual bool begin(Colour background) = 0;
  // Ends the frame; a lost device drops the target and its images.
  virtual void end() = 0;
  // The render target's identity: 0 without one, a new number for each target made.
  virtual std::uint64_t target() const = 0;
  // Drops the render target (a new DPI); the next frame makes a new one.
  virtual void drop_target() = 0;

  virtual void fill(R r, float radius, Colour colour) = 0;
  virtual void stroke(R r, float radius, Colour colour, float width) = 0;
  virtual void ellipse(Point centre, float rx, float ry, Colour colour) = 0;
  virtual void line(Point from, Point to, Colour colour, float width) = 0;
  // Closed polygons filled in alternate mode.
  virtual void figures(std::span<const std::vector<Point>> figures, Colour colour) = 0;

  // One line, vertically centred, clipped, ellipsis when too long.
  virtual void text(std::string_view text, R r, const Format& format, Colour colour) = 0;
  // A wrapped paragraph from the top of `r`, not clipped.
  virtual void paragraph(std::string_view text, R r, const Format& format, Colour colour) = 0;
  // Height of the paragraph at `width` (at most 1000 high); none when no layout can be made.
  virtual std::optional<float> paragraph_height(std::string_view text, float width, const Format& format) = 0;
  // Width including trailing blanks; none when no layout can be made.
  virtual std::optional<float> measure(std::string_view text, const Format& format) = 0;

  // A picture on the current target; none without a target or when it cannot be made.
  virtual std::optional<Image> image(const Pixels& pixels) = 0;
  // Fills the rounded rectangle `clip` with `image` stretched to the rectangle `placed`.
  virtual void picture(const Image& image, R clip, float radius, R placed) = 0;
  // Limits the drawing that follows to `r` (a scrolled view's band), or lifts the limit.
  virtual void clip(std::optional<R> r) = 0;
};

// ---- Text fields and the main window

// The id 0 to 14 of one native text field.
using Field = std::uint8_t;
inline constexpr Field FIELD_COUNT = 15;

namespace field {
inline constexpr Field JOIN = 0;         // invite code or address
inline constexpr Field FRIEND = 1;       // a friend's user name
inline constexpr Field USER = 2;         // user name, or user name or e-mail
inline constexpr Field PASSWORD = 3;     // the one masked field
inline constexpr Field RECOVERY = 4;     // recovery code on the sign-in form
inline constexpr Field NAME = 5;         // settings `name` ...
inline constexpr Field RELAY = 6;        // `relay_server`
inline constexpr Field CLOUD = 7;        // `cloud_server`
inline constexpr Field MIC = 8;          // `mic_device`
inline constexpr Field KEY_QUIT = 9;     // `key_quit`
inline constexpr Field KEY_FULL = 10;    // `key_full`
inline constexpr Field KEY_MOUSE = 11;   // `key_mouse`
inline constexpr Field CODE = 12;        // authenticator or e-mail code
inline constexpr Field EMAIL = 13;       // e-mail address
inline constexpr Field DELETE_CODE = 14; // authenticator code of the delete-account panel
}  // namespace field

// Whole pixels of the client area.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class Fields {
 public:
  virtual ~Fields() = default;
  // Makes one field's control, hidden, with its text limit; false when it cannot be made.
  virtual bool create(Field id, std::size_t limit, bool password) = 0;
  // As typed; unpaired UTF-16 surrogates become U+FFFD. Empty for a field that does not exist.
  virtual std::string text(Field id) const = 0;
  // Not bound by the limit (as EM_LIMITTEXT does not bind WM_SETTEXT).
  virtual void set_text(Field id, std::string_view text) = 0;
  virtual void place(Field id, PixelRect r) = 0;
  virtual void set_shown(Field id, bool shown) = 0;
  // Gives the field the caret.
  virtual void focus(Field id) = 0;
  // The field that has the caret, if any.
  virtual std::optional<Field> focused() const = 0;
  // The text font for a new window DPI scale.
  virtual void set_scale(float scale) = 0;
  // The colours (0xRRGGBB) the fields paint their background and text with.
  virtual void set_colours(std::uint32_t background, std::uint32_t text) = 0;
};

enum class Cursor : std::uint8_t { Arrow, Hand };

// The client area in pixels and the window's DPI.
struct ClientSize {
  int width = 0, height = 0;
  unsigned dpi = 96;
};

class Window {
 public:
  virtual ~Window() = default;
  // Asks for a paint of the whole client area.
  virtual void invalidate() = 0;
  // Gives the keyboard focus to the main window (a field that had it loses it).
  virtual void focus_main() = 0;
  virtual void set_cursor(Cursor cursor) = 0;
  // Mouse capture between a press and its release.
  virtual void capture(bool on) = 0;
  virtual ClientSize client() const = 0;
  // Shown and not minimised.
  virtual bool visible() const = 0;
  // The foreground window and not minimised.
  virtual bool foreground() const = 0;
  virtual void hide() = 0;
  // Restores a minimised window, else shows it; then makes it the foreground window.
  virtual void bring_up() = 0;
  // Ends the message loop with an exit code.
  virtual void quit(int code) = 0;
  // A popup menu of `items` at the cursor, `marked` with a check mark; the chosen index, or
  // none when it was dismissed or cannot be made. Runs a nested message loop.
  virtual std::optional<std::size_t> popup(const std::vector<std::string>& items,
                                           std::optional<std::size_t> marked) = 0;
};

// A menu item's text: "&" doubled, so it shows instead of marking a mnemonic.
std::string menu_label(std::string_view text);

// The window's operating-system objects.
struct Platform {
  std::unique_ptr<Canvas> canvas;
  std::unique_ptr<Fields> fields;
  std::unique_ptr<Window> window;
};

}  // namespace zepa::ui::native
