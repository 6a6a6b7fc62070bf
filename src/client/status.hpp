// Everything the player process tells whoever started it: status lines for the control process,
// console lines for a person and the failure texts that end a session (the routes' own texts
// are link's). Formatters return the text without its line feed; `say` and `warn` write one
// whole line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zepa::client::status {

// One whole line (text and a line feed) on standard output / standard error. False when the
// line could not be written.
bool say(std::string_view text);
bool warn(std::string_view text);

// Status lines.
inline constexpr std::string_view LINKING = "@linking";
inline constexpr std::string_view ROUTE_CLOUDFLARE = "@route cloudflare";
inline constexpr std::string_view WAITING = "@waiting";
inline constexpr std::string_view NEEDPIN = "@needpin";
inline constexpr std::string_view SAMEPC = "@samepc";
inline constexpr std::string_view MIC_ERROR = "@mic error";
std::string route_relay(std::string_view relay);
std::string connected(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t mbps);

struct Stats {
  double fps = 0, mbps = 0;
  double latency_ms = -1.0;  // -1.0 without a sample
  double decode_ms = 0, network_ms = 0;
  std::uint64_t lost = 0;
  std::string_view codec;  // "H.264", "HEVC" or "HEVC 4:4:4"
};
std::string stats(const Stats& stats);
std::string rate(double mbps, std::uint64_t lost, std::uint64_t queue_ms);
std::string clip_got(std::uint32_t id, std::size_t bytes);
std::string clip_sent(std::uint32_t id, std::size_t bytes);
std::string mic_name(std::string_view name);
std::string keytest(std::uint32_t vk, bool up);

// Console lines for a person.
inline constexpr std::string_view SEARCHING = "Searching the network for an ZEPA host...";
inline constexpr std::string_view WHICH_PC = "Which PC? ";  // a question: no line feed
inline constexpr std::string_view NO_FULL_COLOUR =
    "This device cannot show full colour 4:4:4; using normal colour.";
inline constexpr std::string_view SOMEONE_PLAYING =
    "Someone is already playing. Waiting for the PC to accept you...";
inline constexpr std::string_view ENTER_PIN = "Enter the PIN shown on the PC: ";  // a question
inline constexpr std::string_view PIN_NOT_ACCEPTED = "That PIN was not accepted.";
inline constexpr std::string_view MIC_ON = "Microphone: on";
inline constexpr std::string_view WAITING_TITLE = "ZEPA - waiting for video...";
std::string choice(std::size_t number, std::string_view name, std::string_view ip);
std::string found(std::string_view name, std::string_view ip);
std::string connecting_relay(std::string_view relay);
std::string relay_failed(std::string_view failure);
std::string connecting_cloudflare(std::string_view tunnel_host);
std::string banner(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t mbps);
// The five letters in the order quit, fullscreen, game mouse, next screen, input lock.
std::string hotkeys(char quit, char full, char mouse, char screen, char lock);
std::string microphone(std::string_view name);

struct Title {
  std::uint32_t width = 0, height = 0;
  std::string_view codec;
  double fps = 0, mbps = 0;
  std::string_view latency;  // "12.3 ms", or "-" without a sample
  double decode_ms = 0, network_ms = 0;
  std::uint64_t lost = 0, repaired = 0;
};
std::string title(const Title& title);
std::string cursor_debug(std::uint32_t width, std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y,
                         std::uint64_t opaque, std::uint32_t new_width, std::uint32_t new_height, bool handle);

// Standard-error lines. `ended` is the receive thread's "ZEPA: " line (the dispatcher writes
// its own for a failure of `client::run`).
std::string ended(std::string_view failure);
std::string mic_failed(std::string_view error);
std::string speakers_failed(std::string_view error);
std::string decode_error(std::string_view error);

// Failure texts that end a session.
inline constexpr std::string_view NO_HOST_FOUND =
    "no ZEPA host found. Start ZEPA on the gaming PC (same network), or pass its IP: zepa play "
    "192.168.x.x";
inline constexpr std::string_view NO_ROUTE = "this link has no route";
inline constexpr std::string_view PRESET_REFUSED = "the PC did not accept this connection";
inline constexpr std::string_view LINK_INVALID = "this link is no longer valid: ask for a new one";
inline constexpr std::string_view ASKED_FOR_PIN = "the PC asked for its PIN";
inline constexpr std::string_view WRONG_PIN = "wrong PIN";
inline constexpr std::string_view PAIRING_FAILED = "pairing failed";
inline constexpr std::string_view BUSY = "the PC is already streaming to another device";
inline constexpr std::string_view SAME_PC = "that is this PC: play on it from another device";
inline constexpr std::string_view DECLINED = "the PC owner declined";
inline constexpr std::string_view LOST_CONNECTION = "lost connection to the PC";
inline constexpr std::string_view HOST_ENDED = "the PC ended the session";
std::string no_socket(std::string_view error);
std::string bad_address(std::string_view target);
std::string no_answer(std::string_view target_with_port);
std::string no_pair_answer(std::string_view host_with_port);
std::string no_window(std::string_view error);
std::string decoder_failed(std::string_view error);
std::string resize_failed(std::string_view error);

}  // namespace zepa::client::status
