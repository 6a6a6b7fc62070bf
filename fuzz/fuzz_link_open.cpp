// Link::open on arbitrary datagrams: never reads outside them, and whatever opens re-seals to
// the same bytes (so only a genuine packet can open).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "proto/link.hpp"

using namespace zepa::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Key KEY = {};
  std::vector<std::uint8_t> datagram(data, data + size);
  // Half the inputs are first sealed, so the fuzzer also reaches the opening path.
  if (size > 0 && (data[0] & 1) != 0 && size >= SEALED_OVERHEAD) {
    std::vector<std::uint8_t> payload(data + 9, data + size - 16);
    std::uint64_t counter = 0;
    std::memcpy(&counter, data + 1, 8);
    if (!seal(KEY, Role::Host, static_cast<PacketKind>(data[0]), counter, payload, datagram)) std::abort();
  }
  const std::vector<std::uint8_t> original = datagram;
  const auto opened = open(KEY, Role::Host, datagram);
  if (!opened) return 0;
  if (size < SEALED_OVERHEAD || opened->payload.size() != size - SEALED_OVERHEAD) std::abort();
  std::vector<std::uint8_t> again(size);
  const std::vector<std::uint8_t> payload(opened->payload.begin(), opened->payload.end());
  if (!seal(KEY, Role::Host, opened->kind, opened->counter, payload, again) || again != original) std::abort();
  return 0;
}
