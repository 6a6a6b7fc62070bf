// The "account" command line.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cloud/cloud.hpp"
#include "core/result.hpp"

namespace zepa::cloud {

Status command(std::span<const std::string> rest);

// The arguments after "connect USER DEVICE": the game id of the first "--start" (empty without
// one) and the other options in their order.
struct ConnectOptions {
  std::string game;
  std::vector<std::string> options;
};
ConnectOptions split_start(std::span<const std::string> after_device);

// The player's arguments for the server's "connect" reply: the link, "--trusted" for one of the
// user's own devices (the reply's "own", or `user` being the view's "user"), then `options`.
std::vector<std::string> play_arguments(const Json& reply, const std::string& user, const Json& view,
                                        const std::vector<std::string>& options);

}  // namespace zepa::cloud
