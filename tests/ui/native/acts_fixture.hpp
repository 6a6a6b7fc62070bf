// The window record of WindowTest with every route the window calls recorded and answered from
// canned replies, the worker threads kept until the test runs them, and a cloud client of the
// test's own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud.hpp"
#include "ui/native/acts/work.hpp"
#include "ui/native/perform.hpp"
#include "ui/native/snapshot.hpp"
#include "ui/native/texts.hpp"
#include "ui/native/window_fixture.hpp"

namespace zepa::ui::native::test {

struct Request {
  std::string method, path, body;
  friend bool operator==(const Request&, const Request&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << r.method << " " << r.path << " [" << r.body << "]";
  }
};

class ActsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ROUTE_CALL = [this](const StatePtr&, std::string_view method, const std::string& path, const std::string& body) {
      std::lock_guard lock(mutex);
      requests.push_back({std::string(method), path, body});
      const auto reply = replies.find(path);
      return reply == replies.end() ? std::string("{}") : reply->second;
    };
    START_THREAD = [this](std::function<void()> body) { threads.push_back(std::move(body)); };
    CLOUD_CLIENT = [this] { return cloud; };
    ARABIC.store(false);
    clear_flags();
  }
  void TearDown() override {
    ROUTE_CALL = saved_route;
    START_THREAD = saved_start;
    CLOUD_CLIENT = saved_cloud;
    clear_flags();
    WindowTest::TearDown();
  }
  static void clear_flags() {
    GO_MAIN.store(false);
    SCAN_DONE.store(false);
    ACCOUNT_RESET.store(false);
    std::lock_guard lock(NOTE.mutex);
    NOTE.text.clear();
    NOTE.kind = Kind::Info;
  }

  // Runs the kept worker bodies in the order they were started.
  void run_threads() {
    auto bodies = std::move(threads);
    threads.clear();
    for (auto& body : bodies) body();
  }
  void type(Field id, const std::string& text) {
    with_app([&](App& app) { app.set_field_text(id, text); });
  }
  std::string field(Field id) {
    return with_app([&](App& app) { return app.field_text(id); });
  }
  // The document the next Act copies (the snapshot after it reads the real state again).
  void document(const nlohmann::json& data) {
    with_app([&](App& app) { app.data = data; });
  }
  std::pair<std::string, Kind> notice() {
    std::lock_guard lock(NOTE.mutex);
    return {NOTE.text, NOTE.kind};
  }
  static std::string english(std::string_view key) { return texts::lookup(texts::T(), false, key); }

  std::mutex mutex;
  std::vector<Request> requests;
  std::map<std::string, std::string> replies;
  std::vector<std::function<void()>> threads;
  std::shared_ptr<cloud::Cloud> cloud;

 private:
  RouteCall saved_route = ROUTE_CALL;
  ThreadStart saved_start = START_THREAD;
  std::function<std::shared_ptr<cloud::Cloud>()> saved_cloud = CLOUD_CLIENT;
};

}  // namespace zepa::ui::native::test
