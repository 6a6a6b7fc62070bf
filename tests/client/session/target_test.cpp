#include "client/session/target.hpp"

#include <gtest/gtest.h>

#include "os/lookup.hpp"

namespace zepa::client {
namespace {

TEST(SplitTarget, DefaultPortOnlyWithoutAColon) {
  struct Case {
    const char* text;
    std::optional<std::pair<const char*, std::uint16_t>> split;
  };
  const Case cases[] = {
      {"192.168.1.20", {{"192.168.1.20", 47810}}},
      {"192.168.1.20:5000", {{"192.168.1.20", 5000}}},
      {"den-pc:+5000", {{"den-pc", 5000}}},
      {"[::1]:5000", {{"::1", 5000}}},
      {"::1", {{":", 1}}},  // a bare IPv6 address: its last group is taken as the port, and the rest never resolves
      {"fe80::1", {{"fe80:", 1}}},
      {"host:", std::nullopt},
      {"host:70000", std::nullopt},
      {":5000", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto split = split_target(c.text, 47810);
    ASSERT_EQ(split.has_value(), c.split.has_value());
    if (!split) continue;
    EXPECT_EQ(split->host, c.split->first);
    EXPECT_EQ(split->port, c.split->second);
  }
}

TEST(ResolveIpv4, DottedAddressesAndLocalhostGiveIpv4) {
  EXPECT_EQ(os::resolve_ipv4("127.0.0.7"), (os::Ipv4Bytes{127, 0, 0, 7}));
  // localhost may list ::1 first; the IPv4 socket needs its IPv4 address.
  const auto localhost = os::resolve_ipv4("localhost");
  ASSERT_TRUE(localhost);
  EXPECT_EQ((*localhost)[0], 127);
  EXPECT_FALSE(os::resolve_ipv4("::1"));
  EXPECT_FALSE(os::resolve_ipv4(""));
  EXPECT_FALSE(os::resolve_ipv4(std::string_view("127.0.0.1\0x", 11)));
}

TEST(SourceTowards, LoopbackRoutesFromLoopback) {
  const auto source = os::source_towards({127, 0, 0, 1}, 9);
  ASSERT_TRUE(source);
  EXPECT_EQ((*source)[0], 127);
}

}  // namespace
}  // namespace zepa::client
