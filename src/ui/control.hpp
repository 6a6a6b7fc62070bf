// The control process's start-up: which port it serves, asking a copy that already serves it,
// the accept loop, and the browser fallback's choice.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "os/socket.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

inline constexpr std::uint16_t DEFAULT_UI_PORT = 47811;
// At most this many connections are served at once; a further one is closed when accepted.
inline constexpr int MAX_CONNECTIONS = 64;
// A running copy that never answers must not hold a second start for ever.
inline constexpr auto ASK_TIME = std::chrono::seconds(30);

// ZEPA_UI_PORT as an unsigned 16-bit decimal (an optional "+"), else 47811.
std::uint16_t ui_port();
// "http://127.0.0.1:{port}/"
std::string page_address(std::uint16_t port);

// Posts a form to the control process on this PC: true when it answered "HTTP/1.1 200".
bool ask_running_zepa(const std::string& path, const std::string& body);

// Accepts for ever, one detached thread per connection (each a reference to `state`).
void accept_loop(os::TcpListener listener, std::uint16_t port, StatePtr state);

// The fallback browser's program: the first of Edge and Chrome, under the x86 and the plain
// program folders and the user's local one, that exists; empty when none. Natively the paths
// use "/" so a test can put one under its own LOCALAPPDATA.
std::string browser_program();
std::vector<std::string> browser_arguments(std::uint16_t port);

}  // namespace zepa::ui
