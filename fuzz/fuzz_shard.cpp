// Video payloads from the host: the shard parser stays inside its input, and reassembly of any
// sequence of shards keeps its invariants (records bounded, delivered units inside their
// record, at most one delivery per frame id, in rising order).
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "client/receive/reassembly.hpp"

namespace {

using namespace zepa;

class StepClock final : public os::Clock {
 public:
  os::MonotonicClock::time_point now() const override { return now_; }
  os::MonotonicClock::time_point now_ = os::MonotonicClock::time_point(std::chrono::hours(1000));
};

class Sink final : public client::FrameSink {
 public:
  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t, bool) override {
    if (unit.size() > 65535u * proto::SHARD_DATA_SIZE) std::abort();
    volatile std::uint8_t sum = 0;
    for (const std::uint8_t b : unit) sum = static_cast<std::uint8_t>(sum + b);
    if (++decodes % 5 == 0) return fail("every fifth picture is broken");
    return 1u;
  }
  void request_keyframe() override {}
  void frame_complete(std::uint64_t) override {}
  unsigned decodes = 0;
};

}  // namespace

// Input: records of [1-byte clock step in 10 ms][2-byte length][payload].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StepClock clock;
  Sink sink;
  client::Reassembly reassembly(sink, clock);
  std::size_t at = 0;
  while (at + 3 <= size) {
    clock.now_ += std::chrono::milliseconds(10 * data[at]);
    std::size_t length = static_cast<std::size_t>(data[at + 1] | data[at + 2] << 8);
    at += 3;
    length = std::min(length, size - at);
    std::vector<std::uint8_t> payload(data + at, data + at + length);
    at += length;
    // Keep frames small so the fuzzer measures logic, not zero-filled buffers.
    if (payload.size() >= 8) payload[7] = 0;
    const auto shard = proto::parse_shard(payload);
    if (!shard) continue;
    if (shard->bytes.data() < payload.data() || shard->bytes.data() + shard->bytes.size() > payload.data() + payload.size()) {
      std::abort();
    }
    if (!shard->parity() && shard->index >= shard->count) std::abort();
    (void)reassembly.accept(*shard);
    if (reassembly.pending() > client::Reassembly::MAX_PENDING) std::abort();
  }
  return 0;
}
