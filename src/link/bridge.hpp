// The browser bridge: a TCP server on 127.0.0.1:47812 inside the host process that the quick
// tunnel publishes. A WebSocket on "/zepa" carries one player's session datagrams between the
// tunnel and a socket of its own on 127.0.0.2, so the session loop sees an ordinary peer; every
// other request gets the fixed landing page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/socket.hpp"

namespace zepa::link {

inline constexpr std::uint16_t BRIDGE_PORT = 47812;
inline constexpr int MAX_BRIDGES = 6;
// Connections still waiting for their head or their landing page; more are closed at once.
inline constexpr int MAX_WAITING = 16;
inline constexpr std::size_t PEEK_SIZE = 2048;
inline constexpr auto HEAD_WAIT = std::chrono::milliseconds(5000);
inline constexpr os::Ipv4 BRIDGE_SOURCE{{127, 0, 0, 2}, 0};

// WebSocket connections being served.
extern std::atomic<int> BRIDGES;

// The first call binds the listener and starts the accept thread, for the rest of the process;
// every call gives whether that bind succeeded. A failure is never retried.
bool serve_bridge();
// Serves one accepted connection to its end on the calling thread, then closes it.
void handle(os::TcpStream connection);

// The bridge's test of the peeked request: a GET of exactly "/zepa" carrying
// "upgrade: websocket", both in any letter case.
bool websocket_request(std::string_view peeked);
// The 891-byte page and its whole response (head and page).
std::string_view landing_page();
std::string landing_response();

}  // namespace zepa::link
