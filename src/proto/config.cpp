/*
 * Works out the state folder and the UDP port from environment variables, with fallbacks.
 * config_file goes through config_dir, so asking for a file's path also creates the folder.
 */
#include "proto/config.hpp"

#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"

namespace zepa::proto {

std::string config_dir() {
  std::string folder;
  if (auto home = os::get_env("ZEPA_HOME")) {
    folder = std::move(*home);
  } else {
    folder = os::join_path(os::get_env("APPDATA").value_or("."), "ZEPA");
  }
  (void)os::create_dirs(folder);
  return folder;
}

std::string config_file(std::string_view name) { return os::join_path(config_dir(), name); }

std::uint16_t port() {
  const auto value = os::get_env("ZEPA_PORT");
  if (!value) return DEFAULT_PORT;
  return text::parse_u16(*value).value_or(DEFAULT_PORT);
}

}  // namespace zepa::proto
