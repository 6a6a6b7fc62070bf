/*
 * Drives the request handler with scripted bytes and a manual clock, so split reads, time-outs and
 * the request's time limit run without real waiting. The serve helpers put a request into a
 * script, run handle once and give back what it wrote, while the caller's Routed records what
 * reached the route callback; together they tell a routed request from one refused or dropped. One
 * test uses a loopback socket and a second thread instead, because the effect of closing a
 * connection with unread bytes cannot be scripted. The last tests call reply_head, form,
 * percent_decode and esc directly.
 */
#include "ui/http.hpp"

#include <deque>
#include <thread>
#include <fstream>
#include <variant>

#include <gtest/gtest.h>

#include "os/socket.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;

// The request strings below spell this number out in their Host and Origin headers, so a change
// here has to be made there too.
constexpr std::uint16_t PORT = 47811;

// A connection that plays a script: each step hands out bytes after a delay, or makes the read
// fail after its delay (a time-out), or ends the stream. Every read also records its limit.
class ScriptedConnection final : public Connection {
 public:
  // The order of the members lets a script write {text} or {text, delay} for plain bytes and name
  // a kind only for the rest. The delay is the time still to wait, which read() reduces as it
  // goes.
  struct Step {
    std::string bytes;
    std::chrono::milliseconds delay{0};
    enum class Kind { Bytes, Fail, End } kind = Kind::Bytes;
  };
  ScriptedConnection(test::ManualClock& clock, std::deque<Step> steps) : clock_(clock), steps_(std::move(steps)) {}

  // Gives nullopt for a time-out, 0 for the end of the stream, and otherwise the number of bytes
  // copied. A script that has run out acts as an ended stream, so a handler that reads on still
  // finishes.
  std::optional<std::size_t> read(std::span<char> buffer, std::chrono::milliseconds limit) override {
    ++reads;
    if (steps_.empty()) return 0;
    Step& step = steps_.front();
    // A delay equal to the limit still delivers. A longer one moves the clock by the limit only
    // and leaves the rest in the step: with 6 s of delay and a limit of 5 s, this read fails after
    // 5 s and the next one has 1 s left to wait.
    if (step.delay > limit) {  // the read times out first
      clock_.advance(limit);
      step.delay -= limit;
      return std::nullopt;
    }
    clock_.advance(step.delay);
    // The wait is paid once. Otherwise a step larger than the buffer would cost its delay again
    // for each further piece.
    step.delay = 0ms;
    // The step stays at the front, so later reads see the end of the stream as well.
    if (step.kind == Step::Kind::End) return 0;
    if (step.kind == Step::Kind::Fail) {
      steps_.pop_front();
      return std::nullopt;
    }
    const std::size_t size = std::min(buffer.size(), step.bytes.size());
    std::copy_n(step.bytes.begin(), size, buffer.begin());
    step.bytes.erase(0, size);
    // An emptied step has to go, or the next read would copy nothing and return 0, which means the
    // end of the stream.
    if (step.bytes.empty()) steps_.pop_front();
    return size;
  }
  // Pieces are joined, so the tests compare the reply as one text however many writes it took.
  bool write(std::string_view bytes) override {
    output += bytes;
    return true;
  }

  std::string output;
  int reads = 0;

 private:
  test::ManualClock& clock_;
  std::deque<Step> steps_;
};

struct Routed {
  std::string method, path, body;
  int calls = 0;
};

// The callback keeps a reference to routed, which therefore has to outlive the server.
Server test_server(Routed& routed, std::string host_id_file = "") {
  return Server{PORT, std::move(host_id_file), [&routed](const std::string& method, const std::string& path, const std::string& body) {
                  // The right side is built before the assignment, so calls goes up by one while
                  // the three strings are replaced by those of the latest request.
                  routed = {method, path, body, routed.calls + 1};
                  return reply("200 OK", "text/plain", "ok");
                },
                {}};
}

// Each call has its own clock and connection, so one request's waiting never counts against
// another. Only routed carries over, if the caller passes the same one again.
std::string serve(std::deque<ScriptedConnection::Step> steps, Routed& routed, const std::string& host_id_file = "") {
  test::ManualClock clock;
  ScriptedConnection connection(clock, std::move(steps));
  handle(connection, test_server(routed, host_id_file), clock);
  return connection.output;
}

std::string serve(const std::string& request, Routed& routed) {
  return serve({{request}, {"", 0ms, ScriptedConnection::Step::Kind::End}}, routed);
}

// Replies are compared as whole texts, so the order of the headers matters too. Content-Length is
// the size of the last word: 2 for ok, 9 for forbidden.
const std::string OK_REPLY =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\nok";
const std::string FORBIDDEN =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\nforbidden";

TEST(UiHttp, HostAndOriginDecideWhoIsServed) {
  struct Case {
    std::string headers;
    std::string method;
    bool served;
  } cases[] = {
      {"Host: 127.0.0.1:47811\r\n", "GET", true},
      {"Host: localhost:47811\r\n", "GET", false},
      {"Host: evil.test:47811\r\n", "GET", false},
      {"", "GET", false},
      {"hOsT:   127.0.0.1:47811  \r\n", "GET", true},
      {"Host : 127.0.0.1:47811\r\n", "GET", false},  // the name is not trimmed
      {"Host: 127.0.0.1:47811\r\nHost: localhost:47811\r\n", "GET", false},  // the later one holds
      {"Host: 127.0.0.1:47811\r\nOrigin: https://evil.test\r\n", "GET", true},
      {"Host: 127.0.0.1:47811\r\n", "POST", true},
      {"Host: 127.0.0.1:47811\r\nOrigin: http://127.0.0.1:47811\r\n", "POST", true},
      {"Host: 127.0.0.1:47811\r\nOrigin: http://127.0.0.2:47811\r\n", "POST", false},
      {"Host: 127.0.0.1:47811\r\nOrigin: null\r\n", "POST", false},
      {"Host: 127.0.0.1:47811\r\nOrigin: http://127.0.0.1:47811/\r\n", "POST", false},
      {"Host: 127.0.0.1:47811\r\nno colon here\r\n", "GET", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.headers);
    Routed routed;
    const std::string out = serve(c.method + " /api/state HTTP/1.1\r\n" + c.headers + "\r\n", routed);
    EXPECT_EQ(out, c.served ? OK_REPLY : FORBIDDEN);
    // A refusal has to come before the callback, not just replace its reply.
    EXPECT_EQ(routed.calls, c.served ? 1 : 0);
  }
}

// The last argument of handle is the check that says no here. It outranks a correct Host, and it
// also covers whoami, which the handler otherwise answers without the callback.
TEST(UiHttp, AnotherUsersProgramIsRefused) {
  for (const std::string path : {"/api/state", "/api/whoami"}) {
    SCOPED_TRACE(path);
    test::ManualClock clock;
    ScriptedConnection connection(clock, {{"GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n\r\n"}});
    Routed routed;
    handle(connection, test_server(routed), clock, [] { return false; });
    EXPECT_EQ(connection.output, FORBIDDEN);
    EXPECT_EQ(routed.calls, 0);
  }
}

// The limit of 4096 is inclusive, and the announced length decides: 4097 gets the 403 and the
// callback never runs. A leading plus is accepted, so +5 takes five bytes. With abc the ten bytes
// sent are ignored and the request is routed with an empty body.
TEST(UiHttp, BodyIsReadUpToTheLimitAndNoFurther) {
  struct Case {
    std::string length;
    std::size_t sent;
    std::string out;
    std::string body;
  } cases[] = {
      {"4096", 4096, OK_REPLY, std::string(4096, 'x')},
      {"+5", 5, OK_REPLY, "xxxxx"},
      {"4097", 4097, FORBIDDEN, ""},
      {"abc", 10, OK_REPLY, ""},  // not a number: no body
      {"10", 9, "", ""},          // shorter than announced: closed unanswered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Routed routed;
    const std::string request = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:47811\r\nContent-Length: " +
                                c.length + "\r\n\r\n" + std::string(c.sent, 'x');
    EXPECT_EQ(serve(request, routed), c.out);
    // An empty body here means either routed without one or not routed at all; the reply checked
    // above tells the two apart.
    EXPECT_EQ(routed.body, c.body);
  }
}

// Lines may end in a bare newline, and the query stays part of the path. A byte that is not valid
// UTF-8 becomes U+FFFD, so the three bytes sent as the body arrive as five.
TEST(UiHttp, RequestWordsAndBodyTextAreTakenAsSent) {
  Routed routed;
  EXPECT_EQ(serve("GET /api/state?x HTTP/1.1\nHost: 127.0.0.1:47811\n\n", routed), OK_REPLY);
  EXPECT_EQ(routed.path, "/api/state?x");
  EXPECT_EQ(routed.method, "GET");
  // The literal is split after \xff because the b would otherwise be read as another hex digit of
  // the escape.
  serve("POST /a HTTP/1.1\r\nHost: 127.0.0.1:47811\r\nContent-Length: 3\r\n\r\na\xff" "b", routed);
  EXPECT_EQ(routed.body, "a\xef\xbf\xbd" "b");
}

TEST(UiHttp, HeadEndedByTheStreamOrAStallIsStillRouted) {
  Routed routed;
  // The client shut its sending side after the headers, without the empty line.
  EXPECT_EQ(serve("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n", routed), OK_REPLY);
  // A header read that times out within the request's time ends the head.
  Routed stalled;
  // Whether the read's own limit or the scripted 6 s comes first, the read gives nullopt.
  EXPECT_EQ(serve({{"GET / HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n"}, {"", 6s, ScriptedConnection::Step::Kind::Fail}},
                  stalled),
            OK_REPLY);
  // A request line that never arrives is not answered.
  Routed silent;
  EXPECT_EQ(serve({{"", 6s, ScriptedConnection::Step::Kind::Fail}}, silent), "");
  EXPECT_EQ(silent.calls, 0);
}

TEST(UiHttp, OversizedAndSlowRequestsAreClosedUnanswered) {
  const std::string host = "Host: 127.0.0.1:47811\r\n";
  std::string many_headers;
  for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": y\r\n";
  std::string hundred;
  // The Host header is the hundredth, so 99 are made here.
  for (int i = 0; i < 99; ++i) hundred += "X-" + std::to_string(i) + ": y\r\n";
  // In the 8 KiB case, the text before the padding has 5 characters and the text after it 11 with
  // the line break, so MAX_LINE - 16 letters make a line of exactly MAX_LINE, which is still
  // answered.
  struct Case {
    const char* name;
    std::string request;
    bool answered;
  } cases[] = {
      {"9 KiB request line", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n", false},
      {"9 KiB header line", "GET / HTTP/1.1\r\n" + host + "X: " + std::string(9 * 1024, 'a') + "\r\n\r\n", false},
      {"8 KiB line", "GET /" + std::string(MAX_LINE - 16, 'a') + " HTTP/1.1\r\n" + host + "\r\n", true},
      {"101 headers", "GET / HTTP/1.1\r\n" + host + many_headers + "\r\n", false},
      {"100 headers", "GET / HTTP/1.1\r\n" + host + hundred + "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Routed routed;
    EXPECT_EQ(serve(c.request, routed).empty(), !c.answered);
    EXPECT_EQ(routed.calls, c.answered ? 1 : 0);
  }

  // One byte every 4 s never hits the per-read time-out, but the request's 10 s run out.
  test::ManualClock clock;
  std::deque<ScriptedConnection::Step> trickle;
  for (const char c : "GET / HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n\r\n") trickle.push_back({std::string(1, c), 4s});
  ScriptedConnection connection(clock, trickle);
  const auto start = clock.now();
  Routed routed;
  handle(connection, test_server(routed), clock);
  EXPECT_EQ(connection.output, "");
  EXPECT_EQ(routed.calls, 0);
  // The first two bytes arrive at 4 s and 8 s. The third read may wait only for the 2 s that are
  // left; with a full per-read limit its byte would arrive at 12 s and the total would be wrong.
  EXPECT_EQ(clock.now() - start, REQUEST_TIME);
}

// GET and OPTIONS are answered by the handler itself, with the file's text trimmed, and the
// callback is not run. A missing file gives an empty id rather than an error. A POST to the same
// path goes to the callback like any other, and the Host rule still applies.
TEST(UiHttp, WhoamiAnswersTheSiteWithTheHostId) {
  test::TempDir dir;
  const std::string file = (dir.path() / "host_id.txt").string();
  // The unnamed stream is destroyed at the end of this statement, which writes the text out and
  // closes the file before the handler reads it.
  std::ofstream(file) << " 12345\n";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 19\r\nCache-Control: no-store\r\n"
      "Access-Control-Allow-Origin: https://zepa.app\r\nAccess-Control-Allow-Private-Network: true\r\n"
      "Access-Control-Allow-Methods: GET\r\nVary: Origin\r\nConnection: close\r\n\r\n{\"host_id\":\"12345\"}";
  for (const std::string method : {"GET", "OPTIONS"}) {
    SCOPED_TRACE(method);
    Routed routed;
    const std::string request = method + " /api/whoami HTTP/1.1\r\nHost: 127.0.0.1:47811\r\nOrigin: https://zepa.app\r\n\r\n";
    EXPECT_EQ(serve({{request}}, routed, file), answer);
    EXPECT_EQ(routed.calls, 0);
  }
  Routed routed;
  EXPECT_NE(serve({{"GET /api/whoami HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n\r\n"}}, routed, file + ".missing")
                .find("\r\n\r\n{\"host_id\":\"\"}"),
            std::string::npos);
  EXPECT_EQ(serve("POST /api/whoami HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n\r\n", routed), OK_REPLY);
  EXPECT_EQ(routed.path, "/api/whoami");
  EXPECT_EQ(serve("GET /api/whoami HTTP/1.1\r\nHost: localhost:47811\r\n\r\n", routed), FORBIDDEN);
}

// The head is built from the Reply at each call, so setting framing after reply() is enough to add
// both frame headers.
TEST(UiHttp, OnlyFramedPagesCarryTheFrameHeaders) {
  Reply page = reply("200 OK", "text/html; charset=utf-8", "<p>");
  EXPECT_EQ(reply_head(page),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 3\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
  page.framing = Framing::Denied;
  EXPECT_EQ(reply_head(page),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 3\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\nX-Frame-Options: DENY\r\n"
            "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n");
}

// Over loopback: a body refused unread must not turn the close into a reset that eats the reply.
TEST(UiHttp, RefusedBodyStillLetsThePeerReadTheReply) {
  const os::TcpListener listener = *os::tcp_listen(os::LOOPBACK);
  const os::Ipv4 address = *os::local_address(listener);
  Routed routed;
  Server server = test_server(routed);
  // The Host check compares against this port, so it has to be the one the listener really has.
  server.port = address.port;
  std::thread serving([&] { handle(*os::tcp_accept(listener), server); });
  const os::TcpStream client = *os::tcp_connect(address, 2s);
  const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(address.port) +
                              "\r\nContent-Length: 4097\r\n\r\n" + std::string(4097, 'x');
  ASSERT_TRUE(os::tcp_write(client, std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size())));
  // Bounds the wait below, so a server that never closes makes the test fail instead of hang.
  ASSERT_TRUE(os::set_timeouts(client, 5s));
  std::string got;
  std::array<std::uint8_t, 512> buffer{};
  // Reads until the peer closes, or a read fails or times out. A reply cut short shows up as
  // missing text in got.
  for (;;) {
    const auto read = os::tcp_read(client, buffer);
    if (!read || read->outcome != os::Transfer::Outcome::Done) break;
    got.append(reinterpret_cast<const char*>(buffer.data()), read->size);
  }
  // The other thread writes routed, so it is joined before routed is looked at.
  serving.join();
  EXPECT_EQ(got, FORBIDDEN);
  EXPECT_EQ(routed.calls, 0);
}

// A piece without an equals sign is dropped, but one with nothing before the sign is kept under
// the empty key. Empty pieces between ampersands are ignored, and both + and %20 become a space.
TEST(UiText, FormDecodesPiecesAndKeepsTheLastOfAKey) {
  const auto fields = form("a=1&b=x%20y+z&c&=5&a=2");
  const std::map<std::string, std::string> expected{{"a", "2"}, {"b", "x y z"}, {"", "5"}};
  EXPECT_EQ(fields, expected);
  EXPECT_TRUE(form("").empty());
  EXPECT_EQ(form("&&k=%3D&"), (std::map<std::string, std::string>{{"k", "="}}));
}

// An escape needs two hex digits, in either case; otherwise its percent sign stays and reading
// goes on right after it, so %%41 gives %A. Bytes that do not form UTF-8 become U+FFFD, while a
// full sequence such as %E2%82%AC is kept.
TEST(UiText, PercentDecodeKeepsStrayPercents) {
  const std::pair<std::string, std::string> cases[] = {
      {"100%", "100%"},           {"%4", "%4"},   {"%zz1", "%zz1"},         {"%E2%82%AC", "\xe2\x82\xac"},
      {"%FF", "\xef\xbf\xbd"},    {"%4a%4A", "JJ"}, {"a+b", "a b"},         {"%%41", "%A"},
      {"%2", "%2"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(percent_decode(in), out);
  }
}

// Quotes and backslashes gain a backslash, while a newline, tab or NUL becomes a space. Other
// text, including 0x7F and Arabic letters, passes unchanged.
TEST(UiText, EscKeepsOneLineAndNoUnicodeEscapes) {
  // The NUL case gives its length of 5, since a string made from the literal alone would stop at
  // the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\nc", "a\\\"b c"},
      {"back\\slash\ttab", "back\\\\slash tab"},
      {std::string("nul\0x", 5), "nul x"},
      {"\xd8\xb2\xd9\x8a\xd8\xa8\xd8\xa7 \x7f", "\xd8\xb2\xd9\x8a\xd8\xa8\xd8\xa7 \x7f"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(esc(in), out);
  }
}

}  // namespace
}  // namespace zepa::ui
