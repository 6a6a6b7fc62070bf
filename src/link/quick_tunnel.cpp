/*
 * Opens a public tunnel to the local bridge with cloudflared and waits until DNS knows its name.
 * start_tunnel spawns the program and leaves a detached read_tunnel thread on its error stream,
 * which hands the first address back through a shared channel. wait_published polls a resolver
 * with queries from dns_query and judges the replies with dns_published. The reader thread
 * outlives start_tunnel, so whatever `say` refers to must stay valid until the error stream ends.
 */
#include "link/quick_tunnel.hpp"

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "core/channel.hpp"
#include "core/text.hpp"
#include "link/bridge.hpp"
#include "os/env.hpp"
#include "os/error.hpp"
#include "os/file.hpp"
#include "os/random.hpp"

namespace zepa::link {

os::Ipv4 resolver() {
  // A value that does not parse as an address is ignored, and the public resolver is used.
  if (const std::optional<std::string> named = os::get_env("ZEPA_RESOLVER"))
    if (const std::optional<os::Ipv4> address = os::Ipv4::parse(*named)) return *address;
  return os::Ipv4{{1, 1, 1, 1}, 53};
}

namespace {

constexpr std::size_t LINE_BUFFER = 8192;
constexpr std::size_t DNS_HEADER = 12;
constexpr std::size_t MAX_LABEL = 63;
constexpr std::size_t DNS_REPLY = 512;
constexpr auto PUBLISH_PAUSE = std::chrono::seconds(2);
constexpr auto QUERY_WAIT = std::chrono::milliseconds(2000);
constexpr auto QUERY_RETRY = std::chrono::milliseconds(1500);

// Reads the tunnel program's error stream to its end: prints the edge once, sends the
// address once, and searches every line until then.
void read_tunnel(os::Pipe pipe, std::shared_ptr<core::Channel<std::string>> addresses, Say say) {
  bool located = false, sent = false;
  std::string pending;
  std::array<std::uint8_t, LINE_BUFFER> buffer;
  const auto look_at = [&](std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = text::utf8_lenient(raw);
    if (!located) {
      if (const std::optional<std::string> location = find_location(line)) {
        located = true;
        say(fmt::format("[link] Cloudflare location: {}\n", *location));
        say(fmt::format("@link edge={}\n", *location));
      }
    }
    if (!sent) {
      if (const std::optional<std::string> address = find_address(line)) {
        sent = true;
        (void)addresses->send(*address);
      }
    }
  };
  // Reading goes on after both finds: a pipe nobody empties fills up, and the program would block
  // on its next write.
  for (;;) {
    const Result<std::size_t> got = pipe.read(buffer);
    if (!got || *got == 0) break;
    pending.append(reinterpret_cast<const char*>(buffer.data()), *got);
    std::size_t start = 0;
    // A read may hold several lines or part of one: "ab\ncd" passes on "ab" and leaves "cd" in
    // `pending` for the next read to complete.
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      look_at(std::string_view(pending).substr(start, end - start));
    pending.erase(0, start);
  }
  // The stream may end without a newline, so the rest counts as a line too.
  if (!pending.empty()) look_at(pending);
  pipe.close();
  // Lets start_tunnel stop waiting when the stream ends without an address, as its loop tests
  // closed().
  addresses->close();
}

}  // namespace

std::optional<std::string> cloudflared() {
  std::vector<std::string> candidates;
  if (const std::optional<std::string> self = os::program_path()) {
    if (const std::string_view folder = os::parent_folder(*self); !folder.empty())
      candidates.push_back(os::join_path(folder, "cloudflared.exe"));
  }
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    if (const std::optional<std::string> value = os::get_env(variable))
      candidates.push_back(os::join_path(os::join_path(*value, "cloudflared"), "cloudflared.exe"));
  }
  for (const std::string& folder : os::path_folders()) candidates.push_back(os::join_path(folder, "cloudflared.exe"));
  // The order of the list is the order of preference, so a copy beside this program wins over one
  // on PATH.
  for (const std::string& candidate : candidates)
    if (os::file_kind(candidate) == os::FileKind::File) return candidate;
  return std::nullopt;
}

std::optional<std::string> find_location(std::string_view line) {
  constexpr std::string_view KEY = "location=";
  const std::size_t at = line.find(KEY);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + KEY.size();
  while (end < line.size() && ((line[end] >= '0' && line[end] <= '9') || (line[end] >= 'A' && line[end] <= 'Z') ||
                               (line[end] >= 'a' && line[end] <= 'z')))
    ++end;
  // "location=abc01 x" gives "abc01". With nothing usable after the key the result is an empty
  // string, not nullopt, and read_tunnel counts that as found.
  return std::string(line.substr(at + KEY.size(), end - at - KEY.size()));
}

std::optional<std::string> find_address(std::string_view line, std::string_view domain) {
  const std::size_t at = line.find("https://");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view run = line.substr(at, text::alphanumeric_run(line, at, ".:/-") - at);
  if (run.size() <= domain.size() || !run.ends_with(domain) || run[run.size() - domain.size() - 1] != '.')
    return std::nullopt;
  return std::string(run);
}

Result<Tunnel> start_tunnel(const std::string& path, const Say& say) {
  os::SpawnOptions options{path,
                           {"tunnel", "--no-autoupdate", "--url", fmt::format("http://127.0.0.1:{}", BRIDGE_PORT)},
                           os::Connect::Null,
                           os::Connect::Null,
                           os::Connect::Pipe};
  Result<os::Process> started = os::spawn(options);
  if (!started) return fail("cannot start cloudflared: " + os::system_text(started.error()));
  os::Process child = std::move(started).value();
  // Shared, because the detached reader may still use the channel after this call has returned.
  auto addresses = std::make_shared<core::Channel<std::string>>();
  std::thread(read_tunnel, std::move(child.error), addresses, say).detach();
  const auto until = std::chrono::steady_clock::now() + ADDRESS_WAIT;
  std::optional<std::string> url;
  while (!url && !addresses->closed()) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    // The cast cuts fractions off, so 0.4 ms left would become a wait of 0 ms and the loop would
    // spin; the extra millisecond prevents that.
    url = addresses->receive_for(std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                 std::chrono::milliseconds(1));
  }
  addresses->drop_receiver();
  if (!url) {
    (void)child.kill();
    (void)child.wait();
    return fail("Cloudflare did not open a tunnel (is the internet reachable?)");
  }
  return Tunnel{std::move(child), std::move(*url)};
}

std::optional<std::vector<std::uint8_t>> dns_query(std::string_view name, std::uint16_t id) {
  // The 12-byte DNS header, high bytes first: the id, flags with only "recursion desired" set, a
  // question count of one, and three zero counts.
  std::vector<std::uint8_t> query = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x01, 0x00,
                                     0, 1, 0, 0, 0, 0, 0, 0};
  for (std::size_t start = 0;;) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    // An empty label covers an empty name and a leading, doubled or trailing dot, so "a.com." is
    // refused. A zero length byte inside the name would end it early, and DNS allows a label no
    // more than 63 bytes. "a.com" is written as 1 a 3 c o m.
    if (label.empty() || label.size() > MAX_LABEL) return std::nullopt;
    query.push_back(static_cast<std::uint8_t>(label.size()));
    query.insert(query.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The zero that ends the name, then type 1 (A) and class 1 (IN), two bytes each.
  query.insert(query.end(), {0, 0, 1, 0, 1});
  return query;
}

bool dns_published(std::span<const std::uint8_t> reply, std::uint16_t id) {
  // Also keeps the fixed indexes below inside the reply.
  if (reply.size() <= DNS_HEADER) return false;
  const bool same_id = reply[0] == static_cast<std::uint8_t>(id >> 8) && reply[1] == static_cast<std::uint8_t>(id);
  const bool no_error = (reply[3] & 0x0F) == 0;
  // Bytes 6 and 7 are the answer count. A reply without an error but with no answers does not
  // count as published.
  const bool answered = reply[6] != 0 || reply[7] != 0;
  return same_id && no_error && answered;
}

void wait_published(std::string_view host, const os::Ipv4& server) {
  const auto noted = std::chrono::steady_clock::now();
  // Resolvers may cache a "no such name" answer, so asking too early could delay the success.
  std::this_thread::sleep_for(PUBLISH_PAUSE);
  const auto whole_seconds = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - noted);
  };
  // Seconds are cut to whole ones, so a round may still begin at 39.9 s; with a 2 s wait and the
  // 1.5 s pause the call can return some seconds after the 40.
  while (whole_seconds() < PUBLISH_WAIT) {
    // Each round has a new id and a new socket, so a late reply to an earlier query is not taken
    // for this one's.
    std::array<std::uint8_t, 2> id_bytes;
    os::random_fill(id_bytes);
    const std::uint16_t id = static_cast<std::uint16_t>(id_bytes[0] << 8 | id_bytes[1]);
    // A host that dns_query refuses is never asked about; the loop then just runs out its time.
    if (const std::optional<std::vector<std::uint8_t>> query = dns_query(host, id)) {
      Result<os::UdpSocket> socket = os::udp_socket();
      if (socket && os::bind(*socket, os::ANY_ADDRESS)) {
        (void)os::set_receive_timeout(*socket, QUERY_WAIT);
        if (os::send_to(*socket, *query, server)) {
          std::array<std::uint8_t, DNS_REPLY> reply;
          const Result<os::Received> got = os::recv_from(*socket, reply);
          // Only the resolver's own answer counts: anyone on the path could send a datagram
          // to this port.
          if (got && got->outcome == os::Received::Outcome::Datagram && got->from == server &&
              dns_published(std::span(reply.data(), got->size), id))
            return;
        }
      }
    }
    std::this_thread::sleep_for(QUERY_RETRY);
  }
}

}  // namespace zepa::link
