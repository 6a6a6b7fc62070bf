// The one record the player window, its keyboard hook and the receive thread share. The
// receive thread writes the title and overlay texts (then posts Title) and the host cursor's
// state (then posts Cursor) and reads the client size; everything else is the window thread's.
// Each lock is held only to assign, copy, insert or remove, never across an emit.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "client/window/window.hpp"
#include "client/window/window_input.hpp"

namespace zepa::client {
class EventChannel;
}

namespace zepa::client::window {

// The style and outer rectangle of the window before it went full screen.
struct Placement {
  std::uint32_t style = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Shared {
  // The receive thread's half; valid before any window exists.
  std::atomic<std::uint32_t> client_w{0}, client_h{0};
  std::mutex title_mutex;
  std::string title;
  std::mutex overlay_mutex;
  std::string overlay_text;
  std::atomic<bool> host_cursor_hidden{false};
  std::atomic<std::uintptr_t> next_cursor{0};  // a cursor handle the window has not taken yet

  // Set once by the first `set_up`; until then the window procedures and the hook act as the
  // system's defaults.
  std::atomic<bool> ready{false};
  std::mutex hint_mutex;
  std::string hint_text;
  std::mutex events_mutex;
  EventChannel* events = nullptr;
  std::atomic<std::uintptr_t> window{0}, overlay{0}, hint{0}, cursor{0};
  HeldKeys held_keys;
  HookedKeys hooked_keys;
  std::uint32_t picture_w = 0, picture_h = 0;
  std::mutex windowed_mutex;
  std::optional<Placement> windowed;
  std::atomic<bool> relative{false}, overlay_wanted{false}, captured{true};
  Letters letters;
  bool arabic = true, hook = false;
};

struct Setup {
  EventChannel* events = nullptr;
  std::uint32_t picture_w = 0, picture_h = 0;
  std::int32_t client_w = 1, client_h = 1;
  Letters letters;
  bool arabic = true, hook = false;
};

// The hot-key letters a window was asked for, a 0 taking its default.
Letters letters_of(const Params& params);

// The process's record.
extern Shared SHARED;
Shared& shared();

// Fills the record from the first window's setup and reports whether it did: a later window
// keeps the first setup and only gets its handle stored.
bool set_up(Shared& record, const Setup& setup);

// Sends one event to the input thread; a closed channel (the thread is gone) drops it.
void emit(Shared& record, proto::InputEvent event);

}  // namespace zepa::client::window
