/*
 * Takes one HTTP request off a connection and answers it. The bytes go through HeadParser line by
 * line; what follows the head stays in its `rest`, which read_body then fills up to the announced
 * length before the route is called. Head and body share one deadline, set before the first read.
 * The checks run between the two, so a refused request costs no body read. The TCP overload wraps
 * the socket as a Connection, runs the same steps, then ends its sending side and drains what the
 * peer still sends.
 */
#include "ui/http.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/text.hpp"
#include "os/file.hpp"
#include "os/socket.hpp"
#include "settings/settings.hpp"

namespace zepa::ui {
namespace {

constexpr std::string_view WHOAMI = "/api/whoami";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The first two white-space-separated words.
std::pair<std::string, std::string> two_words(std::string_view line) {
  std::array<std::string, 2> words;
  std::size_t at = 0;
  for (auto& word : words) {
    while (at < line.size() && blank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !blank(line[at])) ++at;
    word = std::string(line.substr(start, at - start));
  }
  return {std::move(words[0]), std::move(words[1])};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Reply forbidden() { return reply("403 Forbidden", "text/plain", "forbidden"); }

// Reads until `parser` is done with the head, every read under the per-read time-out cut to
// what is left of the request's time. False: close unanswered.
bool read_head(Connection& connection, HeadParser& parser, const os::Clock& clock,
               os::MonotonicClock::time_point deadline) {
  std::array<char, 2048> buffer{};
  for (;;) {
    // The cast drops fractions, so 0.9 ms left counts as 0 and ends the request here instead of
    // asking for a read with no time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    if (left.count() <= 0) return false;
    const auto got = connection.read(buffer, std::min(left, READ_TIMEOUT));
    HeadParser::Progress progress;
    if (got && *got > 0) {
      progress = parser.feed(std::string_view(buffer.data(), *got));
    } else {
      // A read that failed before the deadline does not end the request by itself: after a 5 s
      // stall the parser may still accept a head whose request line had arrived.
      if (!got && clock.now() >= deadline) return false;
      progress = parser.end(!got);
    }
    if (progress != HeadParser::Progress::More) return progress == HeadParser::Progress::Done;
  }
}

bool read_body(Connection& connection, std::string& body, std::uint64_t size, const os::Clock& clock,
               os::MonotonicClock::time_point deadline) {
  if (body.size() > size) body.resize(static_cast<std::size_t>(size));
  std::array<char, 2048> buffer{};
  while (body.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    if (left.count() <= 0) return false;
    // With 3000 bytes announced and 500 already here, the reads ask for 2048 and then, if those
    // came whole, for 452, so nothing past the body is taken.
    const std::size_t want = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(size) - body.size());
    const auto got = connection.read(std::span(buffer.data(), want), std::min(left, READ_TIMEOUT));
    if (!got || *got == 0) return false;
    body.append(buffer.data(), *got);
  }
  return true;
}

}  // namespace

Reply reply(std::string_view status, std::string_view type, std::string body) {
  return Reply{std::string(status), std::string(type), std::move(body)};
}

std::string reply_head(const Reply& reply) {
  std::string head = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\nConnection: close\r\n",
      reply.status, reply.type, reply.body.size());
  if (reply.framing == Framing::Denied) {
    head += "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";
  }
  return head + "\r\n";
}

std::string whoami_answer(std::string_view host_id_file) {
  std::string digits;
  // Only digits are kept, so the value needs no escaping inside the JSON string: "12-34" becomes
  // "1234", and a file that could not be read gives an empty host_id.
  for (const char c : text::trim(host_id_file)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::string body = fmt::format(R"({{"host_id":"{}"}})", digits);
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Access-Control-Allow-Origin: {}\r\nAccess-Control-Allow-Private-Network: true\r\n"
      "Access-Control-Allow-Methods: GET\r\nVary: Origin\r\nConnection: close\r\n\r\n{}",
      body.size(), settings::SITE_ORIGIN, body);
}

HeadParser::Progress HeadParser::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    // `line_` still holds the start of a line that earlier reads left unfinished, so the limit
    // covers the whole line however it was split. With 8000 bytes held, a further 192 fit and 193
    // are refused.
    if (line_.size() + take > MAX_LINE) return Progress::Refused;
    line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (end == std::string_view::npos) break;
    const Progress progress = take_line(line_);
    line_.clear();
    if (progress == Progress::Refused) return progress;
    if (progress == Progress::Done) {
      // The first body bytes can arrive in the same read as the head; they are kept here for
      // read_body.
      rest_.assign(bytes);
      return progress;
    }
  }
  return Progress::More;
}

HeadParser::Progress HeadParser::end(bool read_failed) {
  if (!started_) {
    // A request line cut off by the end of the stream still counts; one cut off by a
    // failed read does not.
    if (read_failed) return Progress::Refused;
    // A peer that closes without sending anything lands here too: method and path stay empty,
    // host_ok stays false, and `handle` answers 403.
    take_line(line_);
  } else if (!line_.empty()) {
    if (take_line(line_) == Progress::Refused) return Progress::Refused;
  }
  line_.clear();
  done_ = true;
  return Progress::Done;
}

HeadParser::Progress HeadParser::take_line(std::string_view line) {
  if (done_) return Progress::Done;
  if (!started_) {
    started_ = true;
    std::tie(request_.method, request_.path) = two_words(line);
    return Progress::More;
  }
  if (text::trim(line).empty()) {
    done_ = true;
    return Progress::Done;
  }
  // Lines without a colon count as well, and the hundred-and-first is refused.
  if (++headers_ > MAX_HEADERS) return Progress::Refused;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Progress::More;
  const std::string name = text::ascii_lower(line.substr(0, colon));
  const std::string_view value = text::trim(line.substr(colon + 1));
  if (name == "host") {
    // The match is exact, port included: on port 47811 "localhost:47811" fails. Without a Host
    // line the flag stays false.
    request_.host_ok = value == fmt::format("127.0.0.1:{}", port_);
  } else if (name == "origin") {
    // origin_ok starts true, so a request without an Origin header passes; only one that names
    // another origin fails.
    request_.origin_ok = value == fmt::format("http://127.0.0.1:{}", port_);
  } else if (name == "content-length") {
    // A value that does not parse counts as 0: no body is read and the route gets an empty one.
    request_.content_length = text::parse_u64(value).value_or(0);
  }
  return Progress::More;
}

void respond(Connection& connection, const Reply& reply) {
  if (!connection.write(reply_head(reply))) return;
  (void)connection.write(reply.body);
}

void handle(Connection& connection, const Server& server, const os::Clock& clock, const OwnUser& own_user) {
  const auto deadline = clock.now() + REQUEST_TIME;
  HeadParser parser(server.port);
  if (!read_head(connection, parser, clock, deadline)) return;
  Request& request = parser.request();
  // A request without our Host is refused anyway; the owner look-up is not cheap everywhere.
  if (!request.host_ok || (own_user && !own_user())) {
    respond(connection, forbidden());
    return;
  }
  // Answered ahead of the Origin check, because a page of another origin may ask; OPTIONS is a
  // browser's preflight. The file is read anew each time, so a changed id shows at the next
  // request.
  if (request.path == WHOAMI && request.host_ok && (request.method == "GET" || request.method == "OPTIONS")) {
    (void)connection.write(whoami_answer(os::read_file(server.host_id_file).value_or(std::string())));
    return;
  }
  // Only POST is held to the Origin. The size test has to come before read_body, whose casts and
  // memory use rely on the length being at most 4096.
  if (!request.host_ok || (request.method == "POST" && !request.origin_ok) || request.content_length > MAX_BODY) {
    respond(connection, forbidden());
    return;
  }
  // An incomplete body ends here without a reply, so no route runs on half a form.
  if (!read_body(connection, parser.rest(), request.content_length, clock, deadline)) return;
  request.body = text::utf8_lenient(parser.rest());
  respond(connection, server.route(request.method, request.path, request.body));
}

namespace {

class TcpConnection final : public Connection {
 public:
  explicit TcpConnection(const os::TcpStream& stream) : stream_(stream) {}
  std::optional<std::size_t> read(std::span<char> buffer, std::chrono::milliseconds limit) override {
    (void)os::set_timeouts(stream_, limit);
    const auto got = os::tcp_read(stream_, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
    if (!got) return std::nullopt;
    if (got->outcome == os::Transfer::Outcome::Closed) return 0;
    if (got->outcome != os::Transfer::Outcome::Done) return std::nullopt;
    return got->size;
  }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto sent = os::tcp_write(stream_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      if (!sent || sent->outcome != os::Transfer::Outcome::Done) return false;
      bytes.remove_prefix(sent->size);
    }
    return true;
  }

 private:
  const os::TcpStream& stream_;
};

// What the peer sent beyond the request (an unread body) would make the close a reset, which
// can destroy the reply before the peer reads it; a short drain lets it arrive whole.
constexpr auto DRAIN_TIME = std::chrono::milliseconds(100);
constexpr std::size_t DRAIN_BYTES = 16 * 1024;

}  // namespace

void handle(os::TcpStream stream, const Server& server) {
  const os::SystemClock clock;
  TcpConnection connection(stream);
  OwnUser own_user;
  if (server.own_user) own_user = [&] { return server.own_user(stream); };
  handle(connection, server, clock, own_user);
  if (!os::shutdown_send(stream)) return;
  std::array<char, 2048> buffer{};
  // Each read gets its own 100 ms; the loop ends at the peer's close, at a failure or once 16 KiB
  // have come.
  for (std::size_t drained = 0; drained < DRAIN_BYTES;) {
    const auto got = connection.read(buffer, DRAIN_TIME);
    if (!got || *got == 0) break;
    drained += *got;
  }
}

std::map<std::string, std::string> form(std::string_view body) {
  std::map<std::string, std::string> fields;
  for (;;) {
    const std::size_t amp = body.find('&');
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its value.
    // "a=1&b&c=x=y" gives a = "1" and c = "x=y".
    const std::string_view piece = body.substr(0, amp);
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      fields[percent_decode(piece.substr(0, eq))] = percent_decode(piece.substr(eq + 1));
    }
    // Must leave before the next line: npos + 1 wraps to 0, which would remove nothing and loop
    // for ever.
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return fields;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, an "A". A "%4" at the end of the text fails the length test
      // and stays as it is.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Checked only once all bytes are joined, because one character can span several escapes, as
  // "%C3%A9" does.
  return text::utf8_lenient(bytes);
}

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The cast in the test keeps UTF-8 bytes from 0x80 up out of this branch; as a signed char
      // they would be negative and turn into blanks.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zepa::ui
