/*
 * Gathers shards into one record per frame, fills gaps from parity and hands frames to the sink.
 * accept files a shard, runs repair and, when that completes the frame, calls deliver, which goes
 * on until no frame qualifies. pending_ is ordered by frame id, so its first record is the oldest,
 * and pending_bytes_ must follow each change in a record's footprint. waiting_ marks a broken
 * chain of frames: while it is set only a complete keyframe may be delivered, and a successful
 * decode clears it.
 */
#include "client/receive/reassembly.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "client/status.hpp"

namespace zepa::client {
namespace {

using proto::SHARD_DATA_SIZE;

constexpr std::size_t GROWTH_START = 8;  // slots

// Apart, so the compiler knows the two never overlap and vectorises the loop.
void xor_into(std::uint8_t* __restrict out, const std::uint8_t* __restrict in) {
  for (std::size_t i = 0; i < SHARD_DATA_SIZE; ++i) out[i] ^= in[i];
}

}  // namespace

// Needs a count of at least 1. With 1200-byte slots, up to 873 shards fit the single buffer; above
// that `whole` stays null, and that null is what sends the other methods to in_order and early.
Assembly::Assembly(const proto::Shard& first, os::MonotonicClock::time_point created_at)
    : have(first.count, false),
      count(first.count),
      capture_us(first.capture_us),
      key((first.flags & proto::SHARD_KEYFRAME) != 0),
      hevc((first.flags & proto::SHARD_HEVC) != 0),
      full_colour((first.flags & proto::SHARD_FULL_COLOUR) != 0),
      created(created_at) {
  if (count * SHARD_DATA_SIZE > WHOLE_AT_ONCE) return;
  whole = std::make_unique_for_overwrite<std::uint8_t[]>(count * SHARD_DATA_SIZE);
  // A short last shard is XORed as a whole slot, zeros beyond its data, as on the host. Every
  // other slot is read only once it was written whole.
  std::memset(whole.get() + (count - 1) * SHARD_DATA_SIZE, 0, SHARD_DATA_SIZE);
}

// The caller must have checked that the shard is absent: have_count rises on each call, so a
// duplicate would make the frame look complete too soon.
void Assembly::put(std::uint64_t index, std::span<const std::uint8_t> bytes) {
  have[index] = true;
  ++have_count;
  if (index + 1 == count) last_length = bytes.size();
  if (whole) {
    std::memcpy(whole.get() + index * SHARD_DATA_SIZE, bytes.data(), bytes.size());
    return;
  }
  // in_order holds whole slots only, so its size gives the index of the first missing one. With
  // slots 0 and 1 stored, shard 3 waits in `early`; shard 2 is then appended and 3 follows it.
  if (index != in_order.size() / SHARD_DATA_SIZE) {
    Slot& slot = early[static_cast<std::uint16_t>(index)];
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    std::fill(slot.begin() + static_cast<std::ptrdiff_t>(bytes.size()), slot.end(), 0);
    return;
  }
  append(bytes);
  // The gap closed: the slots that waited behind it follow.
  auto next = early.begin();
  while (next != early.end() && next->first == in_order.size() / SHARD_DATA_SIZE) {
    append(next->second);
    next = early.erase(next);
  }
}

void Assembly::append(std::span<const std::uint8_t> bytes) {
  if (in_order.size() + SHARD_DATA_SIZE > in_order.capacity()) {
    // Doubling, never past the whole frame, so the last growth of a big frame stays in bound.
    const std::size_t doubled = std::max(2 * in_order.capacity(), GROWTH_START * SHARD_DATA_SIZE);
    in_order.reserve(std::min(count * SHARD_DATA_SIZE, doubled));
  }
  in_order.insert(in_order.end(), bytes.begin(), bytes.end());
  // Padding to a full slot keeps the size a multiple of the slot size, on which the index
  // arithmetic relies.
  in_order.resize(in_order.size() + SHARD_DATA_SIZE - bytes.size(), 0);
}

// Valid only for a shard that is present: for a missing one the lookup in `early` would
// dereference the end iterator.
const std::uint8_t* Assembly::slot(std::uint64_t index) const {
  if (whole) return whole.get() + index * SHARD_DATA_SIZE;
  if (index < in_order.size() / SHARD_DATA_SIZE) return in_order.data() + index * SHARD_DATA_SIZE;
  return early.find(static_cast<std::uint16_t>(index))->second.data();
}

// Leaves out the padding of the last slot: 3 shards with a last one of 500 bytes give 2 x 1200 +
// 500 = 2900.
std::span<const std::uint8_t> Assembly::access_unit() const {
  return {whole ? whole.get() : in_order.data(), (count - 1) * SHARD_DATA_SIZE + last_length};
}

std::size_t Assembly::footprint() const {
  const std::size_t slots = whole ? count * SHARD_DATA_SIZE : in_order.capacity() + early.size() * sizeof(Slot);
  return slots + parity.capacity() * sizeof(Parity);
}

std::uint32_t Assembly::repair() {
  if (complete() || parity.empty()) return 0;
  // The groups are interleaved: with 4 groups, parity shard 1 covers data shards 1, 5, 9 and so
  // on. A count of 0 is read as one group, as a step of 0 would never end the loops below.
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
    // A shard with two or more members missing stays unsettled and is looked at again on the next
    // call.
    shard.settled = absent == 0;
    if (absent != 1) continue;
    std::uint64_t length = SHARD_DATA_SIZE;
    if (missing + 1 == count) {
      // The last shard's true length comes from the frame length: 2900 bytes in 3 shards leave
      // 500. A length that does not fit the shard count leaves the shard missing.
      if (frame_length < missing * SHARD_DATA_SIZE) continue;
      length = frame_length - missing * SHARD_DATA_SIZE;
      if (length < 1 || length > SHARD_DATA_SIZE) continue;
    }
    // XORing the parity with each present member cancels them out and leaves the missing one.
    Slot rebuilt = shard.bytes;
    for (std::uint64_t m = shard.index; m < count; m += g) {
      if (m == missing) continue;
      xor_into(rebuilt.data(), slot(m));
    }
    put(missing, std::span(rebuilt).first(length));
    shard.settled = true;
    ++repaired;
  }
  return repaired;
}

// Starting the request time a second back keeps the 150 ms spacing from holding up the first
// keyframe request.
Reassembly::Reassembly(FrameSink& sink, const os::Clock& clock)
    : sink_(sink), clock_(clock), last_request_(clock.now() - std::chrono::seconds(1)) {}

bool Reassembly::accept(const proto::Shard& shard) {
  // Without delivered_any_, frame 0 would count as stale from the start, because last_delivered_
  // begins at 0.
  if (delivered_any_ && shard.frame_id <= last_delivered_) return false;

  auto found = pending_.find(shard.frame_id);
  if (found == pending_.end()) {
    const auto now = clock_.now();
    // Sustained loss can leave frames that never complete: bound what is kept for them.
    give_up_oldest(now);
    found = pending_.emplace(shard.frame_id, Assembly(shard, now)).first;
    pending_bytes_ += found->second.footprint();
  }
  Assembly& record = found->second;
  // The first shard fixed the count and sized the record, so a shard that disagrees is ignored,
  // though it still counts as received.
  if (record.count != shard.count) return true;
  const bool was_complete = record.complete();
  // Taken before the record changes, so that the total can swap the old footprint for the new one
  // after the repair.
  const std::size_t footprint = record.footprint();

  if (shard.parity()) {
    if (record.parity_have.empty()) {
      record.parity_have.assign(record.count, false);
      // Room for every parity shard at once, unless that is more than a small frame's worth.
      if (shard.groups * sizeof(Assembly::Parity) <= Assembly::WHOLE_AT_ONCE) record.parity.reserve(shard.groups);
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
    // Only the last data shard may be short; a short one elsewhere would leave a hole in the
    // access unit.
    if (shard.bytes.size() != SHARD_DATA_SIZE && !last) return true;
    record.put(shard.index, shard.bytes);
  }

  repaired_total_ += record.repair();
  pending_bytes_ = pending_bytes_ - footprint + record.footprint();
  // Only the step from incomplete to complete reports and delivers, so late parity for a frame
  // still held does not repeat it.
  if (!was_complete && record.complete()) {
    sink_.frame_complete(record.capture_us);
    deliver();
  } else {
    // This may erase the record just filled, so `record` must not be used afterwards.
    keep_within_bytes(shard.frame_id);
  }
  return true;
}

void Reassembly::give_up_oldest(os::MonotonicClock::time_point now) {
  while (!pending_.empty() &&
         (pending_.size() >= MAX_PENDING || now - pending_.begin()->second.created > MAX_AGE)) {
    give_up(pending_.begin());
  }
}

void Reassembly::keep_within_bytes(std::uint32_t current) {
  while (pending_bytes_ > MAX_PENDING_BYTES && !pending_.empty()) {
    auto oldest = pending_.begin();
    if (oldest->first == current && pending_.size() > 1) ++oldest;
    give_up(oldest);
  }
}

// A frame given up breaks the chain that later frames build on, hence the wait for a keyframe.
void Reassembly::give_up(std::map<std::uint32_t, Assembly>::iterator record) {
  remove(record, std::next(record));
  count_loss();
  waiting_ = true;
  ask_for_keyframe();
}

void Reassembly::remove(std::map<std::uint32_t, Assembly>::iterator first,
                        std::map<std::uint32_t, Assembly>::iterator last) {
  for (auto it = first; it != last; ++it) pending_bytes_ -= it->second.footprint();
  pending_.erase(first, last);
}

void Reassembly::ask_for_keyframe() {
  const auto now = clock_.now();
  // A request within the interval is dropped, not postponed; a later call has to ask again.
  if (now - last_request_ <= KEYFRAME_INTERVAL) return;
  sink_.request_keyframe();
  last_request_ = now;
}

void Reassembly::count_loss() {
  ++lost_total_;
  ++lost_for_rate_;
}

// Each pass either returns or removes a record, so the loop ends. It repeats because one late
// frame can release others that are already complete behind it.
void Reassembly::deliver() {
  for (;;) {
    auto candidate = pending_.end();
    if (!waiting_ && delivered_any_) {
      const auto next = pending_.find(last_delivered_ + 1);
      if (next != pending_.end() && next->second.complete()) candidate = next;
    }
    if (candidate == pending_.end()) {
      // Searches from the newest back, even when not waiting: with 10 delivered, 11 incomplete and
      // 12 a complete keyframe, 12 goes next and 11 is dropped without counting as lost.
      for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->second.key && it->second.complete()) {
          candidate = std::prev(it.base());
          break;
        }
      }
    }

    if (candidate == pending_.end()) {
      // Three frames held and none usable means the gap is unlikely to close: all but the newest
      // go, counted as one loss however many they are. With fewer, and no wait in progress, the
      // missing shards may just be late, so nothing happens yet.
      if (pending_.size() >= 3) {
        remove(pending_.begin(), std::prev(pending_.end()));
        count_loss();
      } else if (!waiting_) {
        return;
      }
      waiting_ = true;
      ask_for_keyframe();
      return;
    }

    const std::uint32_t id = candidate->first;
    // Must come before the move, which empties the record and would change its footprint.
    pending_bytes_ -= candidate->second.footprint();
    Assembly frame = std::move(candidate->second);
    pending_.erase(candidate);
    // Older records would now be stale, and the shards still to come for them will be refused by
    // accept.
    remove(pending_.begin(), pending_.upper_bound(id));
    last_delivered_ = id;
    delivered_any_ = true;
    codec_ = !frame.hevc ? "H.264" : frame.full_colour ? "HEVC 4:4:4" : "HEVC";

    const auto presented = sink_.decode(frame.access_unit(), frame.capture_us, frame.hevc);
    if (!presented) {
      (void)status::warn(status::decode_error(presented.error().message));
      // The loop goes on after a failed decode, but now only a complete keyframe qualifies.
      waiting_ = true;
    } else {
      waiting_ = false;
    }
  }
}

}  // namespace zepa::client
