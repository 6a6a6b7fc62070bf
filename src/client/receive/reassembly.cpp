#include "client/receive/reassembly.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "client/status.hpp"

namespace zepa::client {
namespace {

using proto::SHARD_DATA_SIZE;

}  // namespace

Assembly::Assembly(const proto::Shard& first, os::MonotonicClock::time_point created_at)
    : data(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(first.count) * SHARD_DATA_SIZE)),
      have(first.count, false),
      count(first.count),
      capture_us(first.capture_us),
      key((first.flags & proto::SHARD_KEYFRAME) != 0),
      hevc((first.flags & proto::SHARD_HEVC) != 0),
      full_colour((first.flags & proto::SHARD_FULL_COLOUR) != 0),
      created(created_at) {
  // A short last shard is XORed as a whole slot, zeros beyond its data, as on the host.
  std::memset(data.get() + (count - 1) * SHARD_DATA_SIZE, 0, SHARD_DATA_SIZE);
}

std::span<const std::uint8_t> Assembly::access_unit() const {
  return {data.get(), (count - 1) * SHARD_DATA_SIZE + last_length};
}

std::uint32_t Assembly::repair() {
  if (complete() || parity.empty()) return 0;
  const std::uint64_t g = groups == 0 ? 1 : groups;
  std::uint32_t repaired = 0;
  for (Parity& shard : parity) {
    if (shard.settled) continue;
    std::uint64_t missing = count, absent = 0;
    for (std::uint64_t m = shard.index; m < count && absent < 2; m += g) {
      if (!have[m]) {
        missing = m;
        ++absent;
      }
    }
    shard.settled = absent == 0;
    if (absent != 1) continue;
    std::uint64_t length = SHARD_DATA_SIZE;
    if (missing + 1 == count) {
      if (frame_length < missing * SHARD_DATA_SIZE) continue;
      length = frame_length - missing * SHARD_DATA_SIZE;
      if (length < 1 || length > SHARD_DATA_SIZE) continue;
    }
    std::array<std::uint8_t, SHARD_DATA_SIZE> rebuilt = shard.bytes;
    for (std::uint64_t m = shard.index; m < count; m += g) {
      if (m == missing) continue;
      const std::uint8_t* slot = data.get() + m * SHARD_DATA_SIZE;
      for (std::size_t i = 0; i < SHARD_DATA_SIZE; ++i) rebuilt[i] ^= slot[i];
    }
    std::memcpy(data.get() + missing * SHARD_DATA_SIZE, rebuilt.data(), length);
    shard.settled = true;
    have[missing] = true;
    ++have_count;
    if (missing + 1 == count) last_length = length;
    ++repaired;
  }
  return repaired;
}

Reassembly::Reassembly(FrameSink& sink, const os::Clock& clock)
    : sink_(sink), clock_(clock), last_request_(clock.now() - std::chrono::seconds(1)) {}

bool Reassembly::accept(const proto::Shard& shard) {
  if (delivered_any_ && shard.frame_id <= last_delivered_) return false;

  auto found = pending_.find(shard.frame_id);
  if (found == pending_.end()) {
    const auto now = clock_.now();
    // Sustained loss can leave frames that never complete: bound what is kept for them.
    give_up_oldest(now);
    found = pending_.emplace(shard.frame_id, Assembly(shard, now)).first;
  }
  Assembly& record = found->second;
  if (record.count != shard.count) return true;
  const bool was_complete = record.complete();

  if (shard.parity()) {
    if (record.parity_have.empty()) {
      record.parity_have.assign(record.count, false);
      record.parity.reserve(shard.groups);
    }
    if (record.parity_have[shard.index]) return true;
    record.parity_have[shard.index] = true;
    record.frame_length = shard.frame_length;
    if (record.groups != shard.groups) {
      // Other groups: the members of every stored parity shard change.
      for (Assembly::Parity& stored : record.parity) stored.settled = false;
      record.groups = shard.groups;
    }
    Assembly::Parity& stored = record.parity.emplace_back();
    stored.index = shard.index;
    stored.settled = false;
    std::memcpy(stored.bytes.data(), shard.bytes.data(), SHARD_DATA_SIZE);
  } else {
    if (record.have[shard.index]) return true;
    const bool last = shard.index + 1u == record.count;
    if (shard.bytes.size() != SHARD_DATA_SIZE && !last) return true;
    std::memcpy(record.data.get() + static_cast<std::size_t>(shard.index) * SHARD_DATA_SIZE, shard.bytes.data(),
                shard.bytes.size());
    record.have[shard.index] = true;
    ++record.have_count;
    if (last) record.last_length = shard.bytes.size();
  }

  repaired_total_ += record.repair();
  if (!was_complete && record.complete()) {
    sink_.frame_complete(record.capture_us);
    deliver();
  }
  return true;
}

void Reassembly::give_up_oldest(os::MonotonicClock::time_point now) {
  while (!pending_.empty() &&
         (pending_.size() >= MAX_PENDING || now - pending_.begin()->second.created > MAX_AGE)) {
    pending_.erase(pending_.begin());
    count_loss();
    waiting_ = true;
    ask_for_keyframe();
  }
}

void Reassembly::ask_for_keyframe() {
  const auto now = clock_.now();
  if (now - last_request_ <= KEYFRAME_INTERVAL) return;
  sink_.request_keyframe();
  last_request_ = now;
}

void Reassembly::count_loss() {
  ++lost_total_;
  ++lost_for_rate_;
}

void Reassembly::deliver() {
  for (;;) {
    auto candidate = pending_.end();
    if (!waiting_ && delivered_any_) {
      const auto next = pending_.find(last_delivered_ + 1);
      if (next != pending_.end() && next->second.complete()) candidate = next;
    }
    if (candidate == pending_.end()) {
      for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->second.key && it->second.complete()) {
          candidate = std::prev(it.base());
          break;
        }
      }
    }

    if (candidate == pending_.end()) {
      if (pending_.size() >= 3) {
        pending_.erase(pending_.begin(), std::prev(pending_.end()));
        count_loss();
      } else if (!waiting_) {
        return;
      }
      waiting_ = true;
      ask_for_keyframe();
      return;
    }

    const std::uint32_t id = candidate->first;
    Assembly frame = std::move(candidate->second);
    pending_.erase(pending_.begin(), std::next(candidate));
    last_delivered_ = id;
    delivered_any_ = true;
    codec_ = !frame.hevc ? "H.264" : frame.full_colour ? "HEVC 4:4:4" : "HEVC";

    const auto presented = sink_.decode(frame.access_unit(), frame.capture_us, frame.hevc);
    if (!presented) {
      (void)status::warn(status::decode_error(presented.error().message));
      waiting_ = true;
    } else {
      waiting_ = false;
    }
  }
}

}  // namespace zepa::client
