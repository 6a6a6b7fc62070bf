// The updater's apply core through the real cloud client, for update_test.py:
//   zepa_update_peer PROGRAM KEY LABEL
// swaps PROGRAM for the server's release and restarts it (exit 0 once it runs), or prints
// "error MESSAGE" and "state STATE PROGRESS" and exits 1.
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cloud/cloud.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "os/startup.hpp"
#include "update/publish.hpp"
#include "update/update.hpp"

int main(int argc, char** argv) {
  using namespace zepa;
  os::process_setup();
  const auto words = os::arguments(argc, argv);
  if (words.size() != 3) os::die("usage: zepa_update_peer PROGRAM KEY LABEL");
  cloud::start([](const nlohmann::json&) {});
  const auto client = cloud::get();
  if (!client) os::die("no cloud settings");
  update::settle([&] { return client->status(); }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  const update::Request request = [&](std::string_view op, const nlohmann::json& arguments) {
    return client->request(op, arguments);
  };
  const Status result =
      update::apply(request, {words[1], words[2]}, words[0], [] { (void)os::write_stdout("before restart\n"); },
                    update::restart);
  const update::Progress status = update::STATUS.get();
  (void)os::write_stdout(fmt::format("error {}\nstate {} {:.2f}\n", result ? "none" : result.error().message,
                                     status.state, status.progress));
  return 1;
}
