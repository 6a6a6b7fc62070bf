// The cloud reader's parse of a frame's text: no crash at any nesting, and what it keeps is an
// object that survives a copy and a compact dump.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloud/cloud.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto object = zepa::cloud::parse_frame(text);
  if (!object) return 0;
  if (!object->is_object()) std::abort();
  const zepa::cloud::Json copy = *object;
  (void)copy.dump();
  return 0;
}
