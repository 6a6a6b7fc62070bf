// The argument parsers of "play" and "vdd" on arbitrary argument lists (split at NUL bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "client/options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  (void)zepa::client::parse_play(arguments);
  (void)zepa::app::parse_vdd(arguments);
  return 0;
}
