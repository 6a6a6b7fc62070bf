// A session port for tests and fuzzing: datagrams are queued in, sends are recorded, and the
// links it makes send nowhere (no peer), so nothing leaves the process.
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "host/session/session.hpp"
#include "proto/link.hpp"

namespace zepa::test {

struct ScriptedPort final : host::Port {
  std::deque<std::pair<std::vector<std::uint8_t>, os::Ipv4>> inbound;
  std::vector<std::pair<os::Ipv4, std::vector<std::uint8_t>>> sent;
  bool record_sends = true;
  bool links_fail = false;

  std::optional<Received> receive(std::span<std::uint8_t> buffer) override {
    if (inbound.empty()) return std::nullopt;
    auto [bytes, from] = std::move(inbound.front());
    inbound.pop_front();
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return Received{bytes.size(), from};
  }
  void send(const os::Ipv4& to, std::span<const std::uint8_t> bytes) override {
    if (record_sends) sent.emplace_back(to, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  Result<std::shared_ptr<proto::Link>> make_link(const os::Ipv4&, const host::Key& key) override {
    if (links_fail) return fail("no more handles");
    return std::make_shared<proto::Link>(os::UdpSocket{}, std::nullopt, key, proto::Role::Host);
  }
};

}  // namespace zepa::test
