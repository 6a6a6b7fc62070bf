// Replies of the update server on arbitrary bytes: the manifest check never crashes on any
// member type, and base64 of any text either fails or gives at most three bytes per four.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"
#include "update/release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::update;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = b64_decode(bytes);
  if (decoded && decoded->size() > bytes.size() / 4 * 3 + 2) std::abort();
  const auto manifest = nlohmann::json::parse(bytes, nullptr, false);
  if (!manifest.is_discarded()) (void)manifest_ok(manifest, RELEASE_KEY, RELEASE_LABEL);
  return 0;
}
