// A cloud client on a loopback channel to a server that records every request as it arrived
// and answers with the next scripted reply (its "id" filled in), or {"ok":true} when none is
// left. It owns a temporary ZEPA_HOME whose settings name the PC "PC".
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud.hpp"
#include "os/tcp.hpp"
#include "support/cloud_side.hpp"
#include "support/temp_dir.hpp"

namespace zepa::test {

class ScriptedCloud {
 public:
  explicit ScriptedCloud(std::vector<std::string> replies = {});
  ~ScriptedCloud();
  ScriptedCloud(const ScriptedCloud&) = delete;
  ScriptedCloud& operator=(const ScriptedCloud&) = delete;

  // More replies, after the ones still waiting.
  void script(const std::vector<std::string>& replies);
  std::vector<std::string> requests();
  std::vector<std::string> ops();
  cloud::Json last();
  // Replaces settings.txt in the home.
  void settings(const std::string& lines);

  std::shared_ptr<cloud::Cloud> cloud = std::make_shared<cloud::Cloud>();

 private:
  std::string next(const std::string& request);

  TempDir dir_;
  EnvGuard home_{"ZEPA_HOME", dir_.utf8()};
  CloudKeys keys_ = CloudKeys::make();
  os::TcpListener listener_;
  std::mutex mutex_;
  std::deque<std::string> replies_;
  std::vector<std::string> requests_;
  std::thread server_, reader_;
};

}  // namespace zepa::test
