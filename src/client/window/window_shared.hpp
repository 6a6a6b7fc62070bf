// What the receive thread and the player window share: the window keeps its client size up to
// date; the receive thread writes the title and overlay texts (then posts Title) and the host
// cursor's state (then posts Cursor). Each text has its own mutex, held only to assign or copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zepa::client::window {

struct Shared {
  std::atomic<std::uint32_t> client_w{0}, client_h{0};
  std::mutex title_mutex;
  std::string title;
  std::mutex overlay_mutex;
  std::string overlay_text;
  std::atomic<bool> host_cursor_hidden{false};
  std::atomic<std::uintptr_t> next_cursor{0};  // a cursor handle the window has not taken yet
};

// The one record of the process.
Shared& shared();

}  // namespace zepa::client::window
