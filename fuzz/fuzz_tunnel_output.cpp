// The tunnel program's error lines and the resolver's replies: an address found is a run that
// begins with "https://" and ends in the domain, a location is ASCII letters and digits, and a
// reply never counts when it is too short.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/quick_tunnel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::link;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto address = find_address(line)) {
    if (!address->starts_with("https://") || !address->ends_with(".trycloudflare.com")) std::abort();
    if (line.find(*address) == std::string_view::npos) std::abort();
  }
  if (const auto location = find_location(line)) {
    for (char c : *location)
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) std::abort();
  }
  if (size >= 2) {
    const std::uint16_t id = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    if (dns_published({data, size}, id) && size < 13) std::abort();
    if (const auto query = dns_query(line, id); query && query->size() != size + 2 + 16) std::abort();
  }
  return 0;
}
