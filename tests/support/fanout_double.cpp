// Test-only stand-in for the host's Fanout until the session loop's own lands: the same
// list under a read-write lock, sending through each link.
#include <algorithm>

#include "host/stream.hpp"
#include "proto/link.hpp"

namespace zepa::host::stream {

void Fanout::add(std::shared_ptr<proto::Link> link) {
  std::unique_lock lock(mutex_);
  links_.push_back(std::move(link));
}

void Fanout::remove(const std::shared_ptr<proto::Link>& link) {
  std::unique_lock lock(mutex_);
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

std::size_t Fanout::size() const {
  std::shared_lock lock(mutex_);
  return links_.size();
}

void Fanout::send(proto::PacketKind kind, std::span<const std::uint8_t> payload) const {
  std::shared_lock lock(mutex_);
  for (const auto& link : links_) (void)link->send(kind, payload);
}

}  // namespace zepa::host::stream
