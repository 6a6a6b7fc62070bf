// The connection thread: open a channel, prove the server with a first "ping", resume the
// sign-in, keep the channel alive, and start again after a pause when anything fails.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cloud/cloud.hpp"

namespace zepa::cloud {

struct Server {
  std::string address;  // "host:port"
  wire::Key key{};
};

// Resolves, connects within 6 s and runs the handshake with an 8 s wait for the answer.
Result<wire::Channel> open(const Server& server);

struct Connector {
  std::function<Result<wire::Channel>(const Server&)> open = cloud::open;
  // Waits; false ends the thread (only tests stop it).
  std::function<bool(std::chrono::milliseconds)> sleep;
};

// Runs on the calling thread until `connector.sleep` says stop; in the product, for ever.
void run_connection(const std::shared_ptr<Cloud>& cloud, const Server& server, const Connector& connector);

// The usable server of `cloud_server` and `cloud_key`, or nothing.
std::optional<Server> server_from(std::string_view address, std::string_view key);

}  // namespace zepa::cloud
