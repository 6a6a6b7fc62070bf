// The relay room's handling of datagrams from the relay: the input is a run of datagrams, each
// [length][time step][bytes]. Only Data of 6 bytes or more names a guest, the table never holds
// a number twice nor more than its cap.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>

#include "link/relay.hpp"
#include "link/room.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::link;
  const GuestTable::MakeSocket make = [] { return zepa::Result<zepa::os::UdpSocket>(zepa::os::UdpSocket()); };
  GuestTable table;
  Time now{std::chrono::hours(1)};
  std::span<const std::uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 2);
    now += std::chrono::milliseconds(rest[1] * 250);
    const auto datagram = rest.subspan(2, length);
    rest = rest.subspan(2 + length);
    const auto host = host_data(datagram);
    if (host) {
      if (datagram.size() < 6 || host->datagram.size() != datagram.size() - HOST_DATA_HEADER) std::abort();
      GuestTable::Entry* entry = table.hear(host->guest, now, make);
      if (entry == nullptr || entry->number != host->guest || entry->heard != now) std::abort();
    } else if (datagram.size() >= 6 && datagram[0] == 3) {
      std::abort();
    }
    if (rest.size() % 7 == 0) table.prune(now);
    std::set<std::uint32_t> numbers;
    for (const auto& entry : table.entries()) numbers.insert(entry.number);
    if (numbers.size() != table.entries().size() || numbers.size() > MAX_ROOM_GUESTS) std::abort();
  }
  return 0;
}
