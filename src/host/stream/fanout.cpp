/*
 * Keeps the guests' links behind a shared mutex, so several stream threads can send at once while
 * add and remove wait for sends in progress.
 */
#include "host/stream/stream.hpp"

#include <algorithm>

#include "proto/link.hpp"

namespace zepa::host::stream {

void Fanout::add(std::shared_ptr<proto::Link> link) {
  std::unique_lock lock(mutex_);
  links_.push_back(std::move(link));
}

void Fanout::remove(const std::shared_ptr<proto::Link>& link) {
  std::unique_lock lock(mutex_);
  // Links match by pointer; of one added twice a single entry goes, and an unknown link is
  // ignored.
  const auto found = std::find(links_.begin(), links_.end(), link);
  if (found != links_.end()) links_.erase(found);
}

std::size_t Fanout::size() const {
  std::shared_lock lock(mutex_);
  return links_.size();
}

void Fanout::send(proto::PacketKind kind, std::span<const std::uint8_t> payload) const {
  std::shared_lock lock(mutex_);
  for (const std::shared_ptr<proto::Link>& link : links_) (void)link->send(kind, payload);
}

}  // namespace zepa::host::stream
