// Scripted window messages for the native build's headless player window: each step is one
// keyboard or mouse message as the player window's procedure gets it, played through the
// window-input core with the window's captured and game-mouse states.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "client/window/window_input.hpp"

namespace zepa::client::window {

struct ScriptStep {
  enum class Message : std::uint8_t {
    KeyDown,     // a: scan code, b: 1 extended
    KeyUp,       // as KeyDown
    HotKey,      // a: the letter, pressed with Ctrl+Alt+Shift
    Move,        // a, b: client coordinates
    ButtonDown,  // a: 0 left, 1 right, 2 middle, 3 X1, 4 X2
    ButtonUp,    // as ButtonDown
    Wheel,       // a: delta, b: 1 horizontal
    Raw,         // a, b: raw mouse motion
    FocusLoss,
  };
  std::uint32_t at_ms = 0;  // from the window's creation
  Message message = Message::KeyDown;
  std::int32_t a = 0, b = 0;
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// "MS WORD [ARGS]" steps separated by ';': down SCAN [ext], up SCAN [ext], hot LETTER,
// move X Y, press N, release N, wheel D, hwheel D, raw DX DY, blur. Numbers are decimal
// (moves, wheels and raw motion may be negative), scan codes also 0x hex. Nothing when
// malformed.
std::optional<std::vector<ScriptStep>> parse_input_script(std::string_view text);

enum class Played : std::uint8_t { Open, Quit };

// The window's input state between messages: captured (true at start), game-mouse mode, the
// keys held towards the host. The client area is the picture's size.
class ScriptedWindow {
 public:
  ScriptedWindow(const Letters& letters, std::uint32_t picture_w, std::uint32_t picture_h)
      : letters_(letters), picture_w_(picture_w), picture_h_(picture_h) {}

  // Emits what the window would send for one message; Quit when the quit hot key closed it.
  Played play(const ScriptStep& step, const Emit& emit);
  bool captured() const { return captured_; }
  bool relative() const { return relative_; }

 private:
  void set_captured(bool on, const Emit& emit);

  Letters letters_;
  std::uint32_t picture_w_, picture_h_;
  bool captured_ = true, relative_ = false;
  HeldKeys held_;
};

}  // namespace zepa::client::window
