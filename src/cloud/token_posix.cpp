// Stand-in for DPAPI: NOT encryption. The bytes are only tagged with the simulated user
// (ZEPA_SIM_USER), so "a file of another user" and a damaged file can be tested natively.
#include "cloud/cloud.hpp"

#include "os/env.hpp"

namespace zepa::cloud {
namespace {

constexpr std::string_view TAG = "ZEPA-SIM-DPAPI (not encrypted)\n";

std::string header() { return std::string(TAG) + os::get_env("ZEPA_SIM_USER").value_or("user") + "\n"; }

}  // namespace

std::optional<std::string> protect(std::string_view bytes, Direction direction) {
  const std::string head = header();
  if (direction == Direction::Protect) return head + std::string(bytes);
  if (bytes.size() < head.size() || bytes.substr(0, head.size()) != head) return std::nullopt;
  return std::string(bytes.substr(head.size()));
}

}  // namespace zepa::cloud
