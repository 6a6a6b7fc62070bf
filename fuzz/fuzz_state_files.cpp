// The readers of the small state files on arbitrary bytes: settings text, pairing key files and
// the device token. What they read must survive a save and a second read unchanged, and a
// value that the settings setter accepts must never break the settings file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proto/token.hpp"
#include "proto/keys.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const settings::Settings parsed = settings::Settings::parse(bytes);
  if (settings::Settings::parse(parsed.text()) != parsed) std::abort();

  // The first byte picks a key, the rest is the value.
  if (size > 0) {
    const auto& key = settings::keys()[data[0] % settings::KEY_COUNT];
    settings::Settings store;
    if (store.set(key.name, bytes.substr(1))) {
      // Loading turns an earlier default into today's, so an accepted old default comes back
      // as the default; nothing else may change.
      const settings::Settings reread = settings::Settings::parse(store.text());
      if (reread != store) {
        store.set(key.name, settings::Settings().get(key.name));
        if (reread != store) std::abort();
      }
    }
  }

  const proto::KeyMap keys = proto::parse_keys(bytes);
  if (proto::parse_keys(proto::format_keys(keys)) != keys) std::abort();

  if (const auto token = client::parse_token(bytes)) {
    if (client::parse_token(std::to_string(*token)) != token) std::abort();
  }
  return 0;
}
