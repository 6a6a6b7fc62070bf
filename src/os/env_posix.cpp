/*
 * Gives the process's arguments, environment and program path on a POSIX system. Reads and changes
 * of the environment made through these functions share one mutex, because setenv may move or free
 * what getenv returned. The other lookups build on get_env and so take the lock through it.
 */
#include "os/env.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/text.hpp"

namespace zepa::os {
namespace {
// Created on first use, so it also works when static initialisers of other files read the
// environment.
std::mutex& env_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.push_back(text::utf8_lenient(argv[i]));
  return out;
}

std::optional<std::string> get_env(std::string_view name) {
  std::lock_guard lock(env_mutex());
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  // The copy is made while the lock is held, since the pointer may go stale at the next set_env.
  return std::string(value);
}

std::optional<std::string> get_env_text(std::string_view name) {
  // The lock is already released when the check runs, which is fine because value is a copy.
  std::optional<std::string> value = get_env(name);
  if (value && !text::valid_utf8(*value)) return std::nullopt;
  return value;
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
  std::lock_guard lock(env_mutex());
  if (value) {
    ::setenv(std::string(name).c_str(), std::string(*value).c_str(), 1);
  } else {
    ::unsetenv(std::string(name).c_str());
  }
}

std::optional<std::string> known_folder(KnownFolder folder) {
  return get_env(folder == KnownFolder::Programs ? "ZEPA_SIM_PROGRAMS" : "ZEPA_SIM_DESKTOP");
}

std::string temp_folder() {
  std::string folder = get_env("TMPDIR").value_or("");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The unset and the empty variable both lead to "/tmp". A value of "/" stays, as the trimming
  // stops at one character.
  return folder.empty() ? "/tmp" : folder;
}

std::optional<std::string> program_path() {
  std::string buffer(4096, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without saying so and adds no terminator. A result that fills all
  // 4096 bytes may be cut, so it counts as a failure.
  if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(size));
  return text::utf8_lenient(buffer);
}

std::vector<std::string> path_folders() {
  const std::optional<std::string> value = get_env("PATH");
  return value ? split_folders(*value, ':') : std::vector<std::string>{};
}

}  // namespace zepa::os
