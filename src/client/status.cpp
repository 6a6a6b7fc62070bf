/*
 * Builds the player's output texts and writes them as whole lines. The builders only format their
 * arguments and return a string without a final line feed; say() and warn() add it when writing to
 * standard output or standard error. Texts starting with "@" carry key=value fields, while the
 * others are worded for a person. Several of those serve as failure messages that callers return
 * rather than print.
 */
#include "client/status.hpp"

#include <fmt/format.h>

#include "os/console.hpp"

namespace zepa::client::status {
namespace {
// Joins text and line feed for a single write call; with two calls, other output could land
// between them. The result is the writer's own.
bool whole_line(bool (*write)(std::string_view), std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  return write(line);
}
}  // namespace

bool say(std::string_view text) { return whole_line(&os::write_stdout, text); }
bool warn(std::string_view text) { return whole_line(&os::write_stderr, text); }

// The value is inserted as it stands, without quoting or escaping.
std::string route_relay(std::string_view relay) { return fmt::format("@route relay={}", relay); }
std::string connected(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t mbps) {
  return fmt::format("@connected w={} h={} fps={} mbps={}", width, height, fps, mbps);
}
std::string stats(const Stats& s) {
  // Rounded for reading: 59.6 fps becomes "60" and 12.34 Mbps "12.3", while the lost count is
  // printed unrounded.
  return fmt::format("@stats fps={:.0f} mbps={:.1f} latency={:.1f} decode={:.1f} net={:.1f} lost={} codec={}",
                     s.fps, s.mbps, s.latency_ms, s.decode_ms, s.network_ms, s.lost, s.codec);
}
std::string rate(double mbps, std::uint64_t lost, std::uint64_t queue_ms) {
  return fmt::format("@rate mbps={:.1f} lost={} queue={}", mbps, lost, queue_ms);
}
std::string clip_got(std::uint32_t id, std::size_t bytes) { return fmt::format("@clip got id={} bytes={}", id, bytes); }
std::string clip_sent(std::uint32_t id, std::size_t bytes) {
  return fmt::format("@clip sent id={} bytes={}", id, bytes);
}
std::string mic_name(std::string_view name) { return fmt::format("@mic name={}", name); }
// Written as 1 or 0, because fmt would print a bool as true or false.
std::string keytest(std::uint32_t vk, bool up) { return fmt::format("@keytest vk={} up={}", vk, up ? 1 : 0); }

// pick_host() counts hosts from 1, so the numbers shown here have to as well.
std::string choice(std::size_t number, std::string_view name, std::string_view ip) {
  return fmt::format("  {}) {}  ({})", number, name, ip);
}
std::string found(std::string_view name, std::string_view ip) { return fmt::format("Found \"{}\" at {}", name, ip); }
std::string connecting_relay(std::string_view relay) {
  return fmt::format("Connecting through the relay server {}...", relay);
}
// invite_route() prints this with the failed dial's message before it tries the tunnel.
std::string relay_failed(std::string_view failure) { return fmt::format("Relay: {}", failure); }
std::string connecting_cloudflare(std::string_view tunnel_host) {
  return fmt::format("Connecting through Cloudflare ({})...", tunnel_host);
}
std::string banner(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t mbps) {
  return fmt::format("Connected (encrypted): {}x{} @ {} fps, {} Mbps", width, height, fps, mbps);
}
// All five parameters are chars, so the compiler cannot catch a swapped pair; their order must
// match the labels in the text.
std::string hotkeys(char quit, char full, char mouse, char screen, char lock) {
  return fmt::format(
      "Hotkeys: Ctrl+Alt+Shift + {} quit | {} fullscreen | {} game-mouse mode | {} next screen | {} free / "
      "take mouse and keyboard",
      quit, full, mouse, screen, lock);
}
std::string microphone(std::string_view name) { return fmt::format("Microphone: {}", name); }
// The latency is inserted as given and gets no unit here, unlike decode and network, which are
// printed with one decimal and "ms".
std::string title(const Title& t) {
  return fmt::format(
      "ZEPA  {}x{} {}  {:.0f} fps  {:.1f} Mbps  |  capture-to-screen {}  (decode {:.1f} ms, network {:.1f} ms)  "
      "lost {}  repaired {}",
      t.width, t.height, t.codec, t.fps, t.mbps, t.latency, t.decode_ms, t.network_ms, t.lost, t.repaired);
}
// The first size, hot spot and opaque count stand left of the arrow, the new size right of it; the
// handle prints as true or false.
std::string cursor_debug(std::uint32_t width, std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y,
                         std::uint64_t opaque, std::uint32_t new_width, std::uint32_t new_height, bool handle) {
  return fmt::format("[cursor] {}x{} hot {},{} opaque {} -> {}x{} handle {}", width, height, hot_x, hot_y, opaque,
                     new_width, new_height, handle);
}

std::string ended(std::string_view failure) { return fmt::format("ZEPA: {}", failure); }
std::string mic_failed(std::string_view error) {
  return fmt::format("[mic] cannot record the microphone: {}", error);
}
std::string speakers_failed(std::string_view error) { return fmt::format("[audio] cannot open speakers: {}", error); }
std::string decode_error(std::string_view error) { return fmt::format("[video] decode error: {}", error); }

std::string no_socket(std::string_view error) { return fmt::format("cannot open a UDP socket: {}", error); }
std::string bad_address(std::string_view target) { return fmt::format("cannot understand address \"{}\"", target); }
// The handshake fails with this once its deadline has passed. No port is added here, so the
// caller's text must already include it.
std::string no_answer(std::string_view target_with_port) {
  return fmt::format("{} did not answer. Is ZEPA running there as the gaming PC, and allowed through the firewall?",
                     target_with_port);
}
// pair() fails with this when no usable reply came from the host within its time.
std::string no_pair_answer(std::string_view host_with_port) {
  return fmt::format("{} did not answer the pairing request", host_with_port);
}
// Like the two texts after it, this keeps the given error last, after a colon, so a long one does
// not break up the sentence.
std::string no_window(std::string_view error) { return fmt::format("cannot create window: {}", error); }
std::string decoder_failed(std::string_view error) {
  return fmt::format("cannot start the hardware decoder: {}", error);
}
std::string resize_failed(std::string_view error) { return fmt::format("resize failed: {}", error); }

}  // namespace zepa::client::status
