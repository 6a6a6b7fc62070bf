// The headless window of the native build, and the fakes every view test draws with: a canvas
// that records each frame as a JSON line, text fields that act like EDIT controls, and a
// window whose popup answers come from a script. Portable, so the same tables run on both
// builds; the native `run` (window_posix.cpp) drives them from ZEPA_SIM_WINDOW. The Windows
// window records through a `TeeCanvas` for its paint report (ZEPA_WINDOW_REPORT).
//
// A recorded frame (`frame_json`) is one object: "ops" (each drawing call with its on-screen
// rectangle, colour, text and format key), "hits" (Act number, payload, rectangle), "fields"
// (the shown ones with their text and pixel rectangle), "focus", "keyboard", "hover", and the
// view members "view", "tab", "page", "device", "arabic", "scanning", "width", "height".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// Measures as the Part's fallback does: size x UTF-8 bytes x 0.55 wide, greedy word wrap at
// size x 1.4 a line.
class RecordingCanvas final : public Canvas {
 public:
  bool begin(Colour background) override;
  void end() override;
  std::uint64_t target() const override { return target_; }

  void fill(R r, float radius, Colour colour) override;
  void stroke(R r, float radius, Colour colour, float width) override;
  void ellipse(Point centre, float rx, float ry, Colour colour) override;
  void line(Point from, Point to, Colour colour, float width) override;
  void figures(std::span<const std::vector<Point>> figures, Colour colour) override;
  void text(std::string_view text, R r, const Format& format, Colour colour) override;
  void paragraph(std::string_view text, R r, const Format& format, Colour colour) override;
  std::optional<float> paragraph_height(std::string_view text, float width, const Format& format) override;
  std::optional<float> measure(std::string_view text, const Format& format) override;
  std::optional<Image> image(const Pixels& pixels) override;
  void picture(const Image& image, R clip, float radius, R placed) override;
  void clip(std::optional<R> r) override;

  void drop_target() override { target_ = 0; }

  // Test control: the next `begin` fails.
  void fail_next_begin() { fail_next_ = true; }

  // The operations of the frame being drawn (or of the last one, after `end`).
  const nlohmann::json& ops() const { return ops_; }
  std::uint64_t frames() const { return frames_; }
  // Distinct formats asked for over the canvas's life.
  std::size_t formats() const { return formats_.size(); }

 private:
  void add(nlohmann::json op);
  void format_used(const Format& format);

  nlohmann::json ops_ = nlohmann::json::array();
  std::uint64_t target_ = 0, next_target_ = 1, frames_ = 0;
  bool fail_next_ = false, drawing_ = false;
  std::map<Format, int> formats_;
};

// Draws through `inner` and records the same frame; measures and makes images only through
// `inner`, so the layout is the real canvas's.
class TeeCanvas final : public Canvas {
 public:
  explicit TeeCanvas(std::unique_ptr<Canvas> inner) : inner_(std::move(inner)) {}

  bool begin(Colour background) override;
  void end() override;
  std::uint64_t target() const override { return inner_->target(); }
  void drop_target() override;

  void fill(R r, float radius, Colour colour) override;
  void stroke(R r, float radius, Colour colour, float width) override;
  void ellipse(Point centre, float rx, float ry, Colour colour) override;
  void line(Point from, Point to, Colour colour, float width) override;
  void figures(std::span<const std::vector<Point>> figures, Colour colour) override;
  void text(std::string_view text, R r, const Format& format, Colour colour) override;
  void paragraph(std::string_view text, R r, const Format& format, Colour colour) override;
  std::optional<float> paragraph_height(std::string_view text, float width, const Format& format) override;
  std::optional<float> measure(std::string_view text, const Format& format) override;
  std::optional<Image> image(const Pixels& pixels) override;
  void picture(const Image& image, R clip, float radius, R placed) override;
  void clip(std::optional<R> r) override;

  const RecordingCanvas& record() const { return record_; }

 private:
  std::unique_ptr<Canvas> inner_;
  RecordingCanvas record_;
};

// Text fields in memory. Typing stops at the limit, setting the text does not; hiding a field
// with the caret, or giving the caret elsewhere, reports the lost focus at once.
class MemoryFields final : public Fields {
 public:
  // Called as the window procedure gets EN_SETFOCUS (true) and EN_KILLFOCUS (false).
  std::function<void(Field id, bool gained)> on_focus;

  bool create(Field id, std::size_t limit, bool password) override;
  std::string text(Field id) const override;
  void set_text(Field id, std::string_view text) override;
  void place(Field id, PixelRect r) override;
  void set_shown(Field id, bool shown) override;
  void focus(Field id) override;
  std::optional<Field> focused() const override { return focused_; }
  void set_scale(float scale) override { scale_ = scale; }
  void set_colours(std::uint32_t background, std::uint32_t text) override { colours_ = {background, text}; }

  // What a user does: type into the field with the caret (characters past the limit are
  // dropped, as EDIT does); the main window takes the caret.
  void type(std::string_view text);
  void blur();
  // Test controls: the field's control cannot be made.
  void refuse(Field id) { refused_.push_back(id); }

  struct Control {
    std::string text;
    std::size_t limit = 0;
    bool password = false, shown = false;
    PixelRect r;
  };
  const std::map<Field, Control>& controls() const { return controls_; }
  float scale() const { return scale_; }
  std::pair<std::uint32_t, std::uint32_t> colours() const { return colours_; }

 private:
  std::map<Field, Control> controls_;
  std::optional<Field> focused_;
  std::vector<Field> refused_;
  float scale_ = 1;
  std::pair<std::uint32_t, std::uint32_t> colours_{0, 0};
};

// The main window without a screen: its popup answers are queued by the test or the command
// file (none: dismissed), and it remembers what was asked of it.
class ScriptedWindow final : public Window {
 public:
  // Called when the main window takes the keyboard focus from a field.
  std::function<void()> on_focus_main;

  void invalidate() override { ++invalidated; }
  void focus_main() override;
  void set_cursor(Cursor c) override { cursor = c; }
  void capture(bool on) override { captured = on; }
  ClientSize client() const override { return size; }
  bool visible() const override { return shown && !minimised; }
  bool foreground() const override { return shown && !minimised && in_front; }
  void hide() override { shown = false; }
  void bring_up() override;
  void quit(int code) override { quit_code = code; }
  std::optional<std::size_t> popup(const std::vector<std::string>& items,
                                   std::optional<std::size_t> marked) override;

  ClientSize size{1320, 860, 96};
  bool shown = false, minimised = false, in_front = true, captured = false;
  Cursor cursor = Cursor::Arrow;
  int invalidated = 0;
  std::optional<int> quit_code;
  std::deque<std::optional<std::size_t>> answers;
  struct Asked {
    std::vector<std::string> items;
    std::optional<std::size_t> marked;
  };
  std::vector<Asked> asked;
};

// A record on the three fakes, with its fifteen fields made; the fakes stay reachable through
// the returned pointers for as long as the record lives.
struct Headless {
  RecordingCanvas* canvas = nullptr;
  MemoryFields* fields = nullptr;
  ScriptedWindow* window = nullptr;
};
Platform headless_platform(Headless& handles);

// A colour as the frames write it: "RRGGBB", then "@" and the opacity with two decimals when
// it is not 1.
std::string colour_text(Colour colour);

// Hits as the frames write them: the Act with its payload and "r", the rectangle times `scale`
// (1: on-screen DIP; the record's scale: client pixels).
nlohmann::json hits_json(const std::vector<Hit>& hits, float scale = 1);
// The frame just painted, as one JSON object (see the top of this header).
nlohmann::json frame_json(const App& app, const RecordingCanvas& canvas, const MemoryFields& fields);
// An Act as {"act": number, and its payload members}.
nlohmann::json act_json(const Act& act);

}  // namespace zepa::ui::native
