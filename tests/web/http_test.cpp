/*
 * Checks the text side of the web code: HTTP heads, ws and wss addresses, and Base64. Good input
 * is compared field by field, while bad input must come back as an empty result, not as a partly
 * filled one.
 */
#include "web/http.hpp"

#include <gtest/gtest.h>

namespace zepa::web {
namespace {

// Field names and tokens match in either case, and blanks and tabs around a value are dropped. A
// token has to match whole, so "keep" does not find "keep-alive", and "Upgrade" inside Connection
// does not count as a field.
TEST(Head, ParsesFieldsAndRefusesMalformedHeads) {
  const auto head = parse_head("GET /zepa HTTP/1.1\r\nHost: a:1\r\nConnection: keep-alive, Upgrade\r\nX:\t v \r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->start, "GET /zepa HTTP/1.1");
  EXPECT_EQ(head->field("host"), "a:1");
  EXPECT_EQ(head->field("x"), "v");
  EXPECT_TRUE(head->has_token("CONNECTION", "upgrade"));
  EXPECT_FALSE(head->has_token("Connection", "keep"));
  EXPECT_FALSE(head->field("Upgrade"));

  const char* bad[] = {
      "",                                   // nothing
      "\r\n",                               // no start line
      "GET / HTTP/1.1\r\nHost: a\r\n",      // no empty line
      "GET / HTTP/1.1\nHost: a\r\n\r\n",    // a bare line feed
      "GET / HTTP/1.1\r\n folded\r\n\r\n",  // a folded line
      "GET / HTTP/1.1\r\n: v\r\n\r\n",      // no name
      "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_head(text));
  }
  // The value alone is MAX_HEAD long, so the whole head is well formed but over the limit.
  EXPECT_FALSE(parse_head("GET / HTTP/1.1\r\nX: " + std::string(MAX_HEAD, 'a') + "\r\n\r\n"));
}

TEST(Head, EndIsFoundOnlyOnceItArrived) {
  const std::string text = "GET / HTTP/1.1\r\nHost: a\r\n\r\nrest";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // The result is the offset just past the empty line, where the four bytes of "rest" begin.
  EXPECT_EQ(head_end(bytes), text.size() - 4);
  // Dropping six bytes removes "rest" and the last line break, so only the end of the Host line
  // remains.
  EXPECT_FALSE(head_end(bytes.first(text.size() - 6)));
}

// A missing port becomes 443 for wss and 80 for ws, but authority keeps the text as written and
// gains no default port. The query stays part of path, and a missing path becomes "/".
TEST(WsAddress, SplitsHostPortAndPath) {
  struct Case {
    const char* text;
    bool secure;
    const char* host;
    std::uint16_t port;
    const char* authority;
    const char* path;
  };
  const Case cases[] = {
      {"wss://abc.trycloudflare.com/zepa", true, "abc.trycloudflare.com", 443, "abc.trycloudflare.com", "/zepa"},
      {"wss://localhost:8443/zepa", true, "localhost", 8443, "localhost:8443", "/zepa"},
      {"ws://127.0.0.1:47812/zepa?x", false, "127.0.0.1", 47812, "127.0.0.1:47812", "/zepa?x"},
      {"ws://host", false, "host", 80, "host", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = parse_ws_address(c.text);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->secure, c.secure);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->authority, c.authority);
    EXPECT_EQ(address->path, c.path);
  }
  // Ports have to be plain digits from 1 to 65535, so 0, 99999 and "+1" fail. An empty host, a
  // space or a line break is refused too.
  for (const char* text : {"https://a/zepa", "wss://", "wss://:80/", "wss://a:0/", "wss://a:99999/", "wss://a:+1/",
                           "wss://a b/", "wss://a/\r\nX: y"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_ws_address(text));
  }
}

// One byte left over gives two padding signs, two give one, and a full group of three gives none;
// empty input stays empty.
TEST(Base64, PadsAsTheStandardSays) {
  const std::string cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64(std::span(reinterpret_cast<const std::uint8_t*>(c[0].data()), c[0].size())), c[1]);
  }
}

}  // namespace
}  // namespace zepa::web
