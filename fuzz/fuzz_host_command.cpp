// Owner's command lines: any text parses to a command or to nothing, never more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "host/command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line = zepa::text::utf8_lenient(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto command = zepa::host::parse_command(line)) {
    if (const auto* perm = std::get_if<zepa::host::Command::Perm>(&command->what))
      if (perm->kind != 'k' && perm->kind != 'm' && perm->kind != 'p') std::abort();
    if (const auto* cloud = std::get_if<zepa::host::Command::Cloud>(&command->what))
      if (cloud->from.size() > 20) std::abort();
  }
  return 0;
}
