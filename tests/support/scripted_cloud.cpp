/*
 * Runs both ends of one encrypted loopback connection: a server thread answers requests from a
 * queue, and a reader thread feeds the replies to the cloud client. Each request goes through
 * next, which records it and picks its answer under one lock.
 */
#include "support/scripted_cloud.hpp"

#include <fstream>

namespace zepa::test {

using cloud::Json;

ScriptedCloud::ScriptedCloud(std::vector<std::string> replies)
    : listener_(*os::tcp_listen(os::LOOPBACK)), replies_(replies.begin(), replies.end()) {
  settings("name=PC\n");
  // Must be running before the connect below: wire::connect needs the handshake that CloudSide
  // answers on this thread.
  server_ = std::thread([this] {
    CloudSide side(listener_, keys_);
    while (auto text = side.receive_text()) {
      auto reply = Json::parse(next(*text));
      reply["id"] = Json::parse(*text)["id"];
      side.send_text(reply.dump());
    }
  });
  auto stream = os::tcp_connect(*os::local_address(listener_), std::chrono::milliseconds(2000));
  auto channel = wire::connect(std::move(*stream), keys_.public_key);
  cloud->install(std::move(channel->sender));
  reader_ = std::thread([this, receiver = std::move(channel->receiver)]() mutable {
    cloud->read_loop(std::move(receiver));
  });
}

ScriptedCloud::~ScriptedCloud() {
  // Has to come before the joins, as the server thread leaves its loop only when receive_text
  // fails.
  cloud->drop_sender();
  server_.join();
  reader_.join();
}

void ScriptedCloud::script(const std::vector<std::string>& replies) {
  std::lock_guard lock(mutex_);
  replies_.insert(replies_.end(), replies.begin(), replies.end());
}

std::vector<std::string> ScriptedCloud::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedCloud::ops() {
  std::vector<std::string> out;
  for (const auto& text : requests()) out.push_back(Json::parse(text)["op"]);
  return out;
}

// Needs at least one recorded request.
Json ScriptedCloud::last() { return Json::parse(requests().back()); }

void ScriptedCloud::settings(const std::string& lines) { std::ofstream(dir_.path() / "settings.txt") << lines; }

std::string ScriptedCloud::next(const std::string& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (replies_.empty()) return R"({"ok":true})";
  auto reply = replies_.front();
  replies_.pop_front();
  return reply;
}

}  // namespace zepa::test
