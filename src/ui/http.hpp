// The control process's local HTTP server, one request per connection: reading a request with
// its limits, the Host and Origin checks, the "/api/whoami" answer, writing replies, and the
// text tools the routes share (form decoding, JSON string escaping).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/clock.hpp"

namespace zepa::os {
class TcpStream;
}

namespace zepa::ui {

// Beyond any of these a connection is closed unanswered and nothing is routed: the page and
// the hand-over send small requests, and a stalled or oversized one would hold a thread.
inline constexpr std::size_t MAX_LINE = 8 * 1024;  // request line or header line, line end included
inline constexpr std::size_t MAX_HEADERS = 100;
inline constexpr auto REQUEST_TIME = std::chrono::seconds(10);  // from accept to the last body byte
inline constexpr auto READ_TIMEOUT = std::chrono::milliseconds(5000);
// A larger announced body is refused with 403 before any of it is read.
inline constexpr std::uint64_t MAX_BODY = 4096;

struct Request {
  std::string method;  // empty when missing
  std::string path;    // as sent: no query split off, nothing decoded
  bool host_ok = false;
  bool origin_ok = true;
  std::uint64_t content_length = 0;
  std::string body;  // invalid UTF-8 replaced by U+FFFD
};

// Replies of framed pages say so: a site that frames the interface passes the Host check and
// its POSTs carry our Origin, so it could lay its own page over ours.
enum class Framing { Allowed, Denied };

struct Reply {
  std::string status;  // "200 OK"
  std::string type;    // the content type
  std::string body;
  Framing framing = Framing::Allowed;
};

Reply reply(std::string_view status, std::string_view type, std::string body);

// The head `respond` writes: five lines ("Content-Type", "Content-Length", "Cache-Control",
// "Connection" after the status line), two more for Framing::Denied, then the empty line.
std::string reply_head(const Reply& reply);
// The whole "/api/whoami" answer for the digits of host_id.txt as read (kept only "0"-"9").
std::string whoami_answer(std::string_view host_id_file);

// Reads a request head as it arrives. Lines end at "\n"; the request line's words are split at
// white space; header names are lower-cased but not trimmed, values trimmed.
class HeadParser {
 public:
  explicit HeadParser(std::uint16_t port) : port_(port) {}
  enum class Progress { More, Done, Refused };
  // Refused: a line over MAX_LINE or more than MAX_HEADERS headers. After Done, `rest` holds
  // what followed the head.
  Progress feed(std::string_view bytes);
  // The stream ended, or a read failed within the time: a head whose request line was read
  // stands as it is (a request line cut off by the end counts as read).
  Progress end(bool read_failed);
  Request& request() { return request_; }
  std::string& rest() { return rest_; }

 private:
  Progress take_line(std::string_view line);

  std::uint16_t port_;
  Request request_;
  std::string line_;
  std::string rest_;
  std::size_t headers_ = 0;
  bool started_ = false;  // the request line was taken
  bool done_ = false;
};

// What `handle` reads from and writes to: a stream under per-read time-outs.
class Connection {
 public:
  virtual ~Connection() = default;
  // Some bytes into `buffer` within `limit`: their count, 0 at the end of the stream, nothing
  // on a failure or a time-out.
  virtual std::optional<std::size_t> read(std::span<char> buffer, std::chrono::milliseconds limit) = 0;
  // All of `bytes`, or false once the peer cannot take them.
  virtual bool write(std::string_view bytes) = 0;
};

// The route table, called for every request that passed the checks.
using Router = std::function<Reply(const std::string& method, const std::string& path, const std::string& body)>;

struct Server {
  std::uint16_t port = 0;  // the local command port, for the Host and Origin checks
  std::string host_id_file;  // path of host_id.txt, read for "/api/whoami"
  Router route;
  // Whether the program at the other end runs as this user; none: not asked.
  std::function<bool(const os::TcpStream&)> own_user;
};

// Whether the other end runs as this user: only this user's own programs are served. Asked
// once the head has arrived, so a connection that never sends one costs no look-up.
using OwnUser = std::function<bool()>;

// Serves one request of `connection` and returns; the caller closes it.
void handle(Connection& connection, const Server& server, const os::Clock& clock, const OwnUser& own_user = {});
// The same over an accepted TCP connection, which it then closes.
void handle(os::TcpStream stream, const Server& server);

// Writes `reply` as head and body, in two writes; a failed write ends writing.
void respond(Connection& connection, const Reply& reply);

// An application/x-www-form-urlencoded body: pieces split at "&", each at its first "=" (a
// piece without one skipped), both sides percent-decoded, a later key replacing an earlier one.
std::map<std::string, std::string> form(std::string_view body);
// "+" is a blank, "%" and two hex digits a byte, any other "%" stays; invalid UTF-8 of the
// result becomes U+FFFD.
std::string percent_decode(std::string_view text);
// For use between double quotes in hand-built JSON: `"` and `\` escaped, control characters
// (U+0000-U+001F) each a blank, everything else as it is.
std::string esc(std::string_view text);

}  // namespace zepa::ui
