/*
 * Keeps canvas, fields and window in memory and turns a painted frame into JSON. RecordingCanvas
 * makes each drawing call an entry in a list that begin starts afresh; TeeCanvas passes drawing to
 * another canvas and then to a recorder, but takes measurements and images from the other canvas
 * alone. MemoryFields and ScriptedWindow imitate the controls and report focus changes from inside
 * the call. headless_platform ties these together, and frame_json reads recorder, fields and App
 * side by side, so it describes a frame properly only after paint has returned.
 */
#include "ui/native/record.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "core/text.hpp"

namespace zepa::ui::native {

namespace act {
// Each line gives one Act its JSON conversions, which the library finds by argument-dependent
// lookup, so they must stand in the namespace of the Acts. Member names become the JSON keys, so
// renaming a member changes the recorded output. An Act with members needs a line here because
// act_json assigns it to a json value; an empty one does not.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ShowView, view)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SettingsTab, tab)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(GuestAction, token, action)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(GuestPermission, token, kind, on)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(JoinAddress, address)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SignIn, register_account)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AccountForm, register_form)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(OpenDeviceGames, device)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(GamesPage, page)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PlayGame, device, game)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(GameShortcut, device, game, name)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SetupToggle, name)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AccountPanel, mode)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FriendAction, user, action)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ConnectDevice, user, device)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ApproveDevice, id, mode)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TwoStep, action)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AnswerOffer, join)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ToggleSetting, key)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ChooseSetting, key)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SetSetting, value, key)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Unpair, id)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FocusField, field)
}  // namespace act

namespace {

using nlohmann::json;

json rect(R r) { return json::array({r.x, r.y, r.w, r.h}); }
json point(Point p) { return json::array({p.x, p.y}); }

// The size stays multiplied by ten, so 12.5 is written as 125. "rtl" is the direction worked out
// with the interface language, which "dir" alone does not tell.
json format_json(const Format& f) {
  return {{"size", f.size10},           {"weight", f.weight},   {"align", static_cast<int>(f.align)},
          {"dir", static_cast<int>(f.direction)}, {"wrap", f.wrap}, {"rtl", f.right_to_left()}};
}

// UTF-16 units, as EM_LIMITTEXT counts.
std::size_t units(std::string_view utf8) { return text::to_utf16(utf8).size(); }

}  // namespace

std::string colour_text(Colour c) {
  // Rounding instead of truncating brings a channel that rgb divided by 255 back to its exact
  // byte.
  const auto byte = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  std::string out = fmt::format("{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
  if (c.a != 1.0f) out += fmt::format("@{:.2f}", c.a);
  return out;
}

// A requested failure is used up by one call and leaves the operations of the previous frame in
// place.
bool RecordingCanvas::begin(Colour background) {
  if (fail_next_) {
    fail_next_ = false;
    return false;
  }
  // 0 means no target, and numbers are taken from a running counter, so an image's target number
  // is not mistaken for a later target's.
  if (target_ == 0) target_ = next_target_++;
  ops_ = json::array();
  // Must be set before the clear is added, or add would drop it.
  drawing_ = true;
  add({{"op", "clear"}, {"colour", colour_text(background)}});
  return true;
}

// The operations are kept for reading until the next successful begin.
void RecordingCanvas::end() {
  drawing_ = false;
  ++frames_;
}

// Outside a frame or without a target the operation is dropped silently, as the Canvas interface
// promises for drawing calls.
void RecordingCanvas::add(json op) {
  if (drawing_ && target_ != 0) ops_.push_back(std::move(op));
}

// Counts the uses of each format; a new key starts at 0. Measuring counts too, and so does text
// whose operation add then drops.
void RecordingCanvas::format_used(const Format& format) { ++formats_[format]; }

void RecordingCanvas::fill(R r, float radius, Colour colour) {
  add({{"op", "fill"}, {"r", rect(r)}, {"radius", radius}, {"colour", colour_text(colour)}});
}

void RecordingCanvas::stroke(R r, float radius, Colour colour, float width) {
  add({{"op", "stroke"}, {"r", rect(r)}, {"radius", radius}, {"colour", colour_text(colour)}, {"width", width}});
}

void RecordingCanvas::ellipse(Point centre, float rx, float ry, Colour colour) {
  add({{"op", "ellipse"}, {"c", point(centre)}, {"rx", rx}, {"ry", ry}, {"colour", colour_text(colour)}});
}

void RecordingCanvas::line(Point from, Point to, Colour colour, float width) {
  add({{"op", "line"}, {"from", point(from)}, {"to", point(to)}, {"colour", colour_text(colour)}, {"width", width}});
}

void RecordingCanvas::figures(std::span<const std::vector<Point>> figures, Colour colour) {
  json all = json::array();
  for (const auto& figure : figures) {
    json points = json::array();
    for (const Point p : figure) points.push_back(point(p));
    all.push_back(std::move(points));
  }
  add({{"op", "figures"}, {"figures", std::move(all)}, {"colour", colour_text(colour)}});
}

void RecordingCanvas::text(std::string_view content, R r, const Format& format, Colour colour) {
  format_used(format);
  add({{"op", "text"}, {"text", std::string(content)}, {"r", rect(r)}, {"format", format_json(format)},
       {"colour", colour_text(colour)}});
}

void RecordingCanvas::paragraph(std::string_view content, R r, const Format& format, Colour colour) {
  format_used(format);
  add({{"op", "para"}, {"text", std::string(content)}, {"r", rect(r)}, {"format", format_json(format)},
       {"colour", colour_text(colour)}});
}

// An estimate that needs no font: size times bytes times 0.55, so "abcd" at size 10 is 22 wide. It
// counts UTF-8 bytes, so a two-byte letter is twice as wide as an ASCII one.
std::optional<float> RecordingCanvas::measure(std::string_view content, const Format& format) {
  format_used(format);
  return format.size() * static_cast<float>(content.size()) * 0.55f;
}

// Wraps greedily at blanks with the same estimate as measure, at 1.4 times the size per line. At
// size 10 and width 40, "aaa bbb cc" fills 38.5 with two words, the third would reach 55 and
// starts line two, and the height is 28. Empty text still has one line.
std::optional<float> RecordingCanvas::paragraph_height(std::string_view content, float width, const Format& format) {
  format_used(format);
  const float per_byte = format.size() * 0.55f;
  int lines = 1;
  float used = 0;
  for (const std::string_view word : text::split(content, ' ')) {
    const float word_width = per_byte * static_cast<float>(word.size());
    const float with_blank = used == 0 ? word_width : used + per_byte + word_width;
    // A word wider than the line is not split: it gets a line of its own, and the check on used
    // avoids an empty line before it when it comes first.
    if (used > 0 && with_blank > width) {
      ++lines;
      used = word_width;
    } else {
      used = with_blank;
    }
  }
  return std::min(static_cast<float>(lines) * format.size() * 1.4f, 1000.0f);
}

// The handle holds only the number of the target it was made on, not the pixels; one pixel counts
// as one DIP.
std::optional<Image> RecordingCanvas::image(const Pixels& pixels) {
  if (target_ == 0 || pixels.width == 0 || pixels.height == 0) return std::nullopt;
  return Image{std::make_shared<std::uint64_t>(target_), static_cast<float>(pixels.width),
               static_cast<float>(pixels.height)};
}

void RecordingCanvas::picture(const Image& image, R clip, float radius, R placed) {
  add({{"op", "picture"}, {"clip", rect(clip)}, {"radius", radius}, {"placed", rect(placed)},
       {"image", json::array({image.width, image.height})}});
}

// Lifting the limit is recorded as null, so a reader going through the operations in order knows
// which limit applies to each.
void RecordingCanvas::clip(std::optional<R> r) { add({{"op", "clip"}, {"r", r ? rect(*r) : json(nullptr)}}); }

// The other canvas goes first: when it refuses the frame, the recorder is not started and keeps
// its previous operations.
bool TeeCanvas::begin(Colour background) {
  if (!inner_->begin(background)) return false;
  return record_.begin(background);
}

void TeeCanvas::end() {
  inner_->end();
  record_.end();
}

void TeeCanvas::drop_target() {
  inner_->drop_target();
  record_.drop_target();
}

void TeeCanvas::fill(R r, float radius, Colour colour) {
  inner_->fill(r, radius, colour);
  record_.fill(r, radius, colour);
}

void TeeCanvas::stroke(R r, float radius, Colour colour, float width) {
  inner_->stroke(r, radius, colour, width);
  record_.stroke(r, radius, colour, width);
}

void TeeCanvas::ellipse(Point centre, float rx, float ry, Colour colour) {
  inner_->ellipse(centre, rx, ry, colour);
  record_.ellipse(centre, rx, ry, colour);
}

void TeeCanvas::line(Point from, Point to, Colour colour, float width) {
  inner_->line(from, to, colour, width);
  record_.line(from, to, colour, width);
}

void TeeCanvas::figures(std::span<const std::vector<Point>> figures, Colour colour) {
  inner_->figures(figures, colour);
  record_.figures(figures, colour);
}

void TeeCanvas::text(std::string_view content, R r, const Format& format, Colour colour) {
  inner_->text(content, r, format, colour);
  record_.text(content, r, format, colour);
}

void TeeCanvas::paragraph(std::string_view content, R r, const Format& format, Colour colour) {
  inner_->paragraph(content, r, format, colour);
  record_.paragraph(content, r, format, colour);
}

// Measured by the other canvas alone, so layout follows its fonts and not the recorder's estimate;
// these calls do not show in the recorder's format counts.
std::optional<float> TeeCanvas::paragraph_height(std::string_view content, float width, const Format& format) {
  return inner_->paragraph_height(content, width, format);
}

std::optional<float> TeeCanvas::measure(std::string_view content, const Format& format) {
  return inner_->measure(content, format);
}

// The handle belongs to the other canvas. The recorder can still take the image in picture, where
// it reads only the width and height.
std::optional<Image> TeeCanvas::image(const Pixels& pixels) { return inner_->image(pixels); }

void TeeCanvas::picture(const Image& image, R clip, float radius, R placed) {
  inner_->picture(image, clip, radius, placed);
  record_.picture(image, clip, radius, placed);
}

void TeeCanvas::clip(std::optional<R> r) {
  inner_->clip(r);
  record_.clip(r);
}

// Ids listed in refused_ fail, which lets a start-up failure be played through. Creating an id
// again replaces its control with an empty, hidden one.
bool MemoryFields::create(Field id, std::size_t limit, bool password) {
  for (const Field refused : refused_) {
    if (refused == id) return false;
  }
  controls_[id] = Control{{}, limit, password, false, {}};
  return true;
}

std::string MemoryFields::text(Field id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? std::string() : found->second.text;
}

void MemoryFields::set_text(Field id, std::string_view content) {
  if (auto found = controls_.find(id); found != controls_.end()) found->second.text = text::utf8_lenient(content);
}

void MemoryFields::place(Field id, PixelRect r) {
  if (auto found = controls_.find(id); found != controls_.end()) found->second.r = r;
}

void MemoryFields::set_shown(Field id, bool shown) {
  auto found = controls_.find(id);
  if (found == controls_.end()) return;
  // Stored before the blur, so a focus handler called from it already finds the field hidden.
  found->second.shown = shown;
  if (!shown && focused_ == id) blur();
}

// The new focus is stored before either handler runs, so a handler asking focused() gets the new
// field. The loss is reported before the gain, and focusing the same field again reports nothing.
void MemoryFields::focus(Field id) {
  if (!controls_.contains(id) || focused_ == id) return;
  const auto old = std::exchange(focused_, id);
  if (on_focus && old) on_focus(*old, false);
  if (on_focus) on_focus(id, true);
}

// Clears the focus first and reports the loss second; with no focused field nothing is reported.
void MemoryFields::blur() {
  const auto old = std::exchange(focused_, std::nullopt);
  if (on_focus && old) on_focus(*old, false);
}

// Adds text at the end of the focused field, one whole character at a time; without a focused
// field the text is lost.
void MemoryFields::type(std::string_view typed) {
  if (!focused_) return;
  Control& control = controls_[*focused_];
  const std::string whole = text::utf8_lenient(typed);
  for (std::size_t at = 0; at < whole.size();) {
    // Steps over continuation bytes (binary 10xxxxxx), so a two-byte letter such as C3 A9 is taken
    // as one piece.
    std::size_t next = at + 1;
    while (next < whole.size() && (static_cast<unsigned char>(whole[next]) & 0xC0) == 0x80) ++next;
    const std::string_view one(whole.data() + at, next - at);
    // The limit is in UTF-16 units, so a character outside the basic plane needs two. With one
    // unit left it does not fit, and typing stops there instead of storing half of it or trying
    // later characters.
    if (units(control.text) + units(one) > control.limit) break;
    control.text += one;
    at = next;
  }
}

void ScriptedWindow::focus_main() {
  if (on_focus_main) on_focus_main();
}

void ScriptedWindow::bring_up() {
  ++invalidated;  // a window coming up is painted
  shown = true;
  minimised = false;
  in_front = true;
}

std::optional<std::size_t> ScriptedWindow::popup(const std::vector<std::string>& items,
                                                 std::optional<std::size_t> marked) {
  // Each popup is noted even when no answer is waiting, which counts as dismissed.
  asked.push_back({items, marked});
  if (answers.empty()) return std::nullopt;
  const auto answer = answers.front();
  answers.pop_front();
  // The answer is already used up here, even when it is out of range: index 3 for three items
  // gives none, not a later answer.
  if (answer && *answer >= items.size()) return std::nullopt;
  return answer;
}

Platform headless_platform(Headless& handles) {
  auto canvas = std::make_unique<RecordingCanvas>();
  auto fields = std::make_unique<MemoryFields>();
  auto window = std::make_unique<ScriptedWindow>();
  // The plain pointers are taken before ownership moves into the Platform. Moving a unique_ptr
  // leaves its object where it is, so they stay valid for as long as the Platform keeps these
  // objects.
  handles = {canvas.get(), fields.get(), window.get()};
  // Giving the main window the focus takes it from the field, as the Window interface states; the
  // handler relies on the fields living as long as the window.
  window->on_focus_main = [fields = fields.get()] { fields->blur(); };
  return {std::move(canvas), std::move(fields), std::move(window)};
}

// An Act without members starts from an empty object. "act" is added last because the assignment
// from the variant would replace the whole object.
json act_json(const Act& act) {
  return std::visit(
      [&](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        json out = json::object();
        if constexpr (!std::is_empty_v<T>) out = variant;
        out["act"] = number(act);
        return out;
      },
      act);
}

// Scales from DIP to pixels without rounding, in the order the hits were recorded: at scale 1.5 a
// corner at 24, 18 becomes 36, 27.
json hits_json(const std::vector<Hit>& hits, float scale) {
  json out = json::array();
  for (const Hit& hit : hits) {
    json one = act_json(hit.act);
    one["r"] = rect({hit.r.x * scale, hit.r.y * scale, hit.r.w * scale, hit.r.h * scale});
    out.push_back(std::move(one));
  }
  return out;
}

json frame_json(const App& app, const RecordingCanvas& canvas, const MemoryFields& fields) {
  json shown = json::array();
  for (const auto& [id, control] : fields.controls()) {
    // Hidden fields are left out; the others are listed with their rectangles in pixels, the unit
    // to_pixels gave them.
    if (!control.shown) continue;
    // A password field is shown as its dots, never in the clear.
    const std::string visible = control.password ? std::string(units(control.text), '*') : control.text;
    shown.push_back({{"id", id}, {"text", visible}, {"r", {control.r.x, control.r.y, control.r.w, control.r.h}}});
  }
  // An absent value becomes null and not 0, since 0 is itself a valid field id.
  const auto optional_number = [](const auto& value) { return value ? json(*value) : json(nullptr); };
  return {{"ops", canvas.ops()},
          {"hits", hits_json(app.hits)},
          {"fields", std::move(shown)},
          {"caret", optional_number(fields.focused())},
          {"focus", optional_number(app.focus)},
          {"keyboard", app.keyboard},
          {"hover", app.hover ? act_json(*app.hover) : json(nullptr)},
          {"view", app.view},
          {"tab", app.tab},
          {"page", app.page},
          {"device", app.device},
          {"arabic", app.arabic},
          {"scanning", app.scanning},
          {"account_mode", app.account_mode},
          {"width", app.width},
          {"height", app.height}};
}

}  // namespace zepa::ui::native
