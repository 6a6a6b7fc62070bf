// The maker's `publish` over its seams: the run of the program for its version, the cloud
// client once settled, standard input and output. The Windows and native entries wire them
// to the real ones (update::publish).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/update.hpp"

namespace zepa::update {

inline constexpr std::size_t PUBLISH_CHUNK = 150000;
inline constexpr int SETTLE_TRIES = 100;

struct PublishIo {
  // The program's standard output for the argument "version", decoded leniently; fails with
  // "path: system text" when it cannot be started.
  std::function<Result<std::string>(const std::string& program)> run_version;
  // The settled cloud client's requests; nothing when the settings lack a usable server or key.
  std::function<std::optional<Request>()> connect;
  std::function<Result<std::string>()> read_line;
  std::function<void(std::string_view text)> print;  // written and flushed at once
  std::string_view key = RELEASE_KEY;
};

Status publish(const std::string& program, const std::string& version, const std::string& code, const PublishIo& io);

// Reads the client's status up to SETTLE_TRIES times, pausing between tries, until it is
// "signed-out", "awaiting" or "on".
void settle(const std::function<std::string()>& status, const std::function<void()>& pause);

}  // namespace zepa::update
