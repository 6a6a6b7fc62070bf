// The self-update: `check` learns of a newer signed release, `apply` downloads it over the
// cloud channel, proves it against the signed size and digest, swaps it in beside the running
// program file ("zepa.download", "zepa.old.exe") and restarts; and the maker's `publish`.
// The cores take the cloud request, the key and label, the program path and the restart as
// arguments, so tests drive them with their own.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "update/manifest.hpp"
#include "update/release.hpp"

namespace zepa::cloud {
class Cloud;
}

namespace zepa::update {

inline constexpr std::string_view DOWNLOAD_NAME = "zepa.download";
inline constexpr std::string_view OLD_NAME = "zepa.old.exe";

struct Progress {
  std::string available;  // a newer signed version; empty while none is known
  std::string state;      // "", "downloading" or "error:" + message
  float progress = 0;     // share of the file received, 0 to 1
};

// The process's update record; its lock is held only to copy or replace fields.
class Record {
 public:
  Progress get() const;
  void set_available(std::string version);
  void set_state(std::string state, float progress);

 private:
  mutable std::mutex mutex_;
  Progress value_;
};
extern Record STATUS;

// One cloud operation with its arguments: the whole reply, or the request's own failure.
using Request = std::function<Result<nlohmann::json>(std::string_view op, const nlohmann::json& arguments)>;

// Starts the program file at the path as the restarted copy (ZEPA_HANDOVER=1 added to the
// inherited environment) and ends this process once it runs; returns only when it cannot start.
using Restart = std::function<Status(const std::string& program)>;

struct Release {
  std::string_view key;  // 64 hex digits
  std::string_view label;
};

// False only when "update_info" fails; a packaged program asks nothing and gives true.
bool check(const Request& request, const Release& release, const Result<std::string>& program);

// Returns only on failure (also recorded in STATUS as "error:" + message, progress 0), or
// when `restart` returns success without ending the process, as tests' do.
Status apply(const Request& request, const Release& release, const Result<std::string>& program,
             const std::function<void()>& before_restart, const Restart& restart);

// The process's own: the cloud client's requests, release_key() and release_label(), the
// running program file, and a restart that starts it with ZEPA_HANDOVER=1 and ends this process
// with exit code 0 once the new copy runs.
bool check(cloud::Cloud& client);
// Returns only on failure, with the message.
std::string apply(cloud::Cloud& client, const std::function<void()>& before_restart);
// The process's Restart.
Status restart(const std::string& program);
// Starts the program file as the copy that takes over from this one (ZEPA_HANDOVER=1 added to
// the inherited environment) and does not wait for it.
Status start_handed_over(const std::string& program);

// Each text is empty when absent.
Status publish(const std::string& program, const std::string& version, const std::string& code);

}  // namespace zepa::update
