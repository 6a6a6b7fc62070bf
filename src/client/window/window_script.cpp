/*
 * Parses a text script of keyboard and mouse messages and plays the steps against a simulated
 * window state. Parsing splits the text at semicolons and spaces, looks each message name up in a
 * table of forms and checks its arguments against that row. Playing passes keys through the same
 * input functions as the real window and keeps the captured state, the relative mouse mode and the
 * held keys between steps. Later steps therefore depend on earlier ones, and they must be played
 * in script order.
 */
#include "client/window/window_script.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <span>

#include "core/text.hpp"

namespace zepa::client::window {
namespace {

using Message = ScriptStep::Message;

constexpr std::uint8_t KIND_BUTTON = proto::input_kind(proto::InputKind::Button),
                       KIND_NEXT_SCREEN = proto::input_kind(proto::InputKind::NextScreen);

// Only spaces separate words, and a run of them gives no empty word. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find(' '), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

// The sign is taken off first because the parser reads unsigned numbers. Widening to 64 bits
// before negating keeps large magnitudes from wrapping ahead of the range check.
std::optional<std::int32_t> signed_number(std::string_view text, std::int32_t low, std::int32_t high) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const auto magnitude = text::parse_u32(text);
  if (!magnitude) return std::nullopt;
  const std::int64_t value = negative ? -std::int64_t{*magnitude} : std::int64_t{*magnitude};
  if (value < low || value > high) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> scan_code(std::string_view text) {
  if (!text.starts_with("0x")) return signed_number(text, 0, 0xFF);
  const auto value = text::parse_hex_u32(text.substr(2));
  if (!value || *value > 0xFF) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

constexpr std::int32_t S16_LOW = std::numeric_limits<std::int16_t>::min(),
                       S16_HIGH = std::numeric_limits<std::int16_t>::max();

// How a message's words read: scan code with an optional "ext", one letter, or numbers.
enum class Words : std::uint8_t { Scan, Letter, Numbers };

struct Form {
  std::string_view name;
  Message message;
  Words words;
  std::size_t arity;  // numbers taken; they fill a, then b
  std::int32_t low, high;
  std::int32_t b;  // the second value when no word gives it
};

constexpr Form FORMS[] = {
    {"down", Message::KeyDown, Words::Scan, 1, 0, 0xFF, 0},
    {"up", Message::KeyUp, Words::Scan, 1, 0, 0xFF, 0},
    {"hot", Message::HotKey, Words::Letter, 1, 0, 0, 0},
    {"move", Message::Move, Words::Numbers, 2, S16_LOW, S16_HIGH, 0},
    {"raw", Message::Raw, Words::Numbers, 2, std::numeric_limits<std::int32_t>::min() + 1,
     std::numeric_limits<std::int32_t>::max(), 0},
    {"press", Message::ButtonDown, Words::Numbers, 1, 0, 4, 0},
    {"release", Message::ButtonUp, Words::Numbers, 1, 0, 4, 0},
    {"wheel", Message::Wheel, Words::Numbers, 1, S16_LOW, S16_HIGH, 0},
    {"hwheel", Message::Wheel, Words::Numbers, 1, S16_LOW, S16_HIGH, 1},
    {"blur", Message::FocusLoss, Words::Numbers, 0, 0, 0, 0},
};

// The words after the time and the message name.
std::optional<ScriptStep> step_of(std::uint32_t at, std::string_view name, std::span<const std::string_view> args) {
  const Form* form = std::find_if(std::begin(FORMS), std::end(FORMS), [&](const Form& f) { return f.name == name; });
  if (form == std::end(FORMS)) return std::nullopt;
  // The row's `b` stays when the words supply only one number: "hwheel 120" gives a = 120, b = 1,
  // while "wheel 120" gives b = 0.
  ScriptStep step{at, form->message, 0, form->b};
  switch (form->words) {
    case Words::Scan: {
      // A second word is accepted only if it is exactly "ext", so a misspelling rejects the step
      // instead of losing the flag.
      if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "ext")) return std::nullopt;
      const auto scan = scan_code(args[0]);
      if (!scan) return std::nullopt;
      step.a = *scan;
      step.b = args.size() == 2 ? 1 : 0;
      return step;
    }
    case Words::Letter:
      if (args.size() != 1 || args[0].size() != 1) return std::nullopt;
      step.a = static_cast<std::uint8_t>(args[0][0]);
      return step;
    case Words::Numbers:
      break;
  }
  // This check also keeps the loop inside the two-element array below, since no row takes more
  // than two numbers.
  if (args.size() != form->arity) return std::nullopt;
  std::int32_t* values[] = {&step.a, &step.b};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto value = signed_number(args[i], form->low, form->high);
    if (!value) return std::nullopt;
    *values[i] = *value;
  }
  return step;
}

}  // namespace

// One bad step rejects the whole script, while an empty text is a valid script without steps. "100
// down 0x1E ext" becomes time 100, KeyDown, a = 30, b = 1.
std::optional<std::vector<ScriptStep>> parse_input_script(std::string_view text) {
  std::vector<ScriptStep> steps;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::vector<std::string_view> words = words_of(text.substr(0, end));
    // The last step may have no semicolon; `end + 1` would then lie past the text, so it is cut to
    // the size.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Blank steps are skipped, which permits a trailing semicolon.
    if (words.empty()) continue;
    const auto at = text::parse_u32(words[0]);
    if (!at || words.size() < 2) return std::nullopt;
    const auto step = step_of(*at, words[1], std::span(words).subspan(2));
    if (!step) return std::nullopt;
    steps.push_back(*step);
  }
  return steps;
}

// Giving up capture first sends key-ups for what the host still sees as pressed, then ends
// relative mode. Capturing again does not bring relative mode back.
void ScriptedWindow::set_captured(bool on, const Emit& emit) {
  if (captured_ == on) return;
  captured_ = on;
  if (!on) {
    held_.release_all(emit);
    relative_ = false;
  }
}

Played ScriptedWindow::play(const ScriptStep& step, const Emit& emit) {
  switch (step.message) {
    case Message::KeyDown:
    case Message::KeyUp: {
      // Rebuilds the lParam layout that `on_key` reads, with a repeat count of 1 in the low word.
      // Scan code 0x1E with the extended flag gives 0x011E0001. The parser's limit of 0xFF keeps
      // the scan code out of bit 24.
      const std::int64_t lparam = std::int64_t{step.a} << 16 | std::int64_t{step.b} << 24 | 1;
      (void)on_key({0, lparam, step.message == Message::KeyDown}, letters_, captured_, held_, emit);
      return Played::Open;
    }
    case Message::HotKey: {
      // The scan code is 0, so a letter that matches no hot key sends nothing to the host.
      const KeyMessage message{static_cast<std::uint32_t>(step.a), 0, true, true, true, true};
      switch (on_key(message, letters_, captured_, held_, emit).hot_key) {
        case HotKey::Quit:
          return Played::Quit;
        case HotKey::Full:
          // There is no real window to resize here; the visible effect of this hot key is the
          // key-ups.
          held_.release_all(emit);
          break;
        case HotKey::Mouse:
          held_.release_all(emit);
          relative_ = !relative_;
          break;
        case HotKey::Screen:
          emit({KIND_NEXT_SCREEN, 0, 0});
          break;
        case HotKey::Lock:
          set_captured(!captured_, emit);
          break;
        case HotKey::None:
          break;
      }
      return Played::Open;
    }
    case Message::Move:
      // Absolute and raw motion exclude each other: a move is dropped in relative mode, a raw step
      // outside it.
      if (!relative_ && captured_) {
        emit(absolute_event(static_cast<std::int16_t>(step.a), static_cast<std::int16_t>(step.b), picture_w_,
                            picture_h_, static_cast<std::int32_t>(picture_w_), static_cast<std::int32_t>(picture_h_)));
      }
      return Played::Open;
    case Message::ButtonDown:
      // A click while free only takes input back; it is not forwarded.
      if (captured_) {
        emit({KIND_BUTTON, step.a, 1});
      } else {
        set_captured(true, emit);
      }
      return Played::Open;
    case Message::ButtonUp:
      // The press that regained capture was not sent, but its release finds the window captured
      // and is.
      if (captured_) emit({KIND_BUTTON, step.a, 0});
      return Played::Open;
    case Message::Wheel:
      // Going through an unsigned 16-bit value keeps the sign bits out of the higher words: -120
      // becomes 0xFF88 and is placed as 0xFF880000, from which the signed high word reads -120
      // again.
      if (captured_) emit(wheel_event(std::uint64_t{static_cast<std::uint16_t>(step.a)} << 16, step.b != 0));
      return Played::Open;
    case Message::Raw:
      if (relative_ && captured_) {
        if (const auto event = raw_mouse_event(0, 0, step.a, step.b)) emit(*event);
      }
      return Played::Open;
    // Capture survives the loss of focus; only held keys and relative mode are reset.
    case Message::FocusLoss:
      held_.release_all(emit);
      relative_ = false;
      return Played::Open;
  }
  return Played::Open;
}

}  // namespace zepa::client::window
