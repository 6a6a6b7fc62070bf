/*
 * Writes the per-user registry values that make Windows open "zepa" links with the running
 * program. register_ builds the four values from the program's current path and passes each to
 * set, so calling it again after the program has moved points the scheme at the new place.
 */
#include "urlscheme/urlscheme.hpp"

#include <array>

#include <fmt/format.h>

#include "install/install.hpp"
#include "install/layout.hpp"
#include "os/env.hpp"
#include "os/registry.hpp"

namespace zepa::protocol {
namespace {

struct SchemeValue {
  std::string key;                  // below HKEY_CURRENT_USER
  std::optional<std::string> name;  // nothing: the key's default value
  std::string data;
};

// The quotes keep a path with spaces in one piece, and Windows puts the clicked link in place of
// %1. The empty "URL Protocol" value is what marks the key as a URL scheme.
std::array<SchemeValue, 4> scheme_values(std::string_view program) {
  const std::string key(install::SCHEME_SUBKEY);
  return {{
      {key, std::nullopt, "URL:ZEPA invite"},
      {key, "URL Protocol", ""},
      {key + "\\DefaultIcon", std::nullopt, fmt::format("\"{}\",0", program)},
      {key + "\\shell\\open\\command", std::nullopt, fmt::format("\"{}\" open \"%1\"", program)},
  }};
}

}  // namespace

void register_() {
  if (install::packaged()) return;
  const auto program = os::program_path();
  if (!program) return;
  for (const SchemeValue& value : scheme_values(*program)) set(value.key, value.name, value.data);
}

// Without a name the data becomes the key's default value.
void set(std::string_view key, const std::optional<std::string>& name, std::string_view data) {
  (void)os::reg_set_str(os::RegistryRoot::CurrentUser, key, name, data);
}

}  // namespace zepa::protocol
