// The updater and `publish` wired to this process: its cloud client, program file, console.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud/cloud.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "os/error.hpp"
#include "os/process.hpp"
#include "update/publish.hpp"
#include "update/update.hpp"

namespace zepa::update {
namespace {

// Multiplied by SETTLE_TRIES, this gives connect about 10 seconds of pauses (100 x 100 ms) before
// it stops waiting.
constexpr auto SETTLE_PAUSE = std::chrono::milliseconds(100);

// The returned function owns a share of the client, so the client lives at least as long as any
// copy of the Request.
Request requests_of(std::shared_ptr<cloud::Cloud> client) {
  return [client = std::move(client)](std::string_view op, const nlohmann::json& arguments) {
    return client->request(op, arguments);
  };
}

// A failure stays inside the Result because the two users differ: check carries on without a path,
// while apply reports it once the manifest has passed.
Result<std::string> running_program() {
  auto path = os::program_path();
  if (!path) return fail(os::last_error("the program's path"));
  return std::move(*path);
}

Release release() { return {release_key(), release_label()}; }

}  // namespace

// The mark is removed before the outcome is examined, so a failed start does not leave it set in
// this process.
Status start_handed_over(const std::string& program) {
  // The child inherits the environment, so the hand-over mark is set here for it alone.
  os::set_env("ZEPA_HANDOVER", "1");
  os::SpawnOptions options;
  options.path = program;
  auto started = os::spawn(options);
  os::set_env("ZEPA_HANDOVER", std::nullopt);
  if (!started) return fail(started.error());
  return {};
}

// On success control never comes back, so whatever must be finished or saved has to happen before
// this call.
Status restart(const std::string& program) {
  if (Status started = start_handed_over(program); !started) return started;
  // Other threads may still run: no static destructors under their feet.
  std::_Exit(0);
}

// shared_from_this requires that the client is already owned by a shared_ptr.
bool check(cloud::Cloud& client) { return check(requests_of(client.shared_from_this()), release(), running_program()); }

std::string apply(cloud::Cloud& client, const std::function<void()>& before_restart) {
  const Status result = apply(requests_of(client.shared_from_this()), release(), running_program(), before_restart,
                              restart);
  return result ? std::string() : result.error().message;
}

// io.key is left at its default RELEASE_KEY, so the environment override that release_key()
// honours natively has no effect on publishing.
Status publish(const std::string& program, const std::string& version, const std::string& code) {
  PublishIo io;
  io.run_version = [](const std::string& path) -> Result<std::string> {
    os::SpawnOptions options;
    options.path = path;
    options.arguments = {"version"};
    auto finished = os::run(std::move(options));
    if (!finished) return fail(path + ": " + os::system_text(finished.error()));
    return std::move(finished->output);
  };
  io.connect = []() -> std::optional<Request> {
    cloud::start([](const nlohmann::json&) {});
    auto client = cloud::get();
    if (!client) return std::nullopt;
    // When the tries run out the client is still handed over, and a connection that is not up
    // shows as the failure of publish's first request.
    settle([&] { return client->status(); }, [] { std::this_thread::sleep_for(SETTLE_PAUSE); });
    return requests_of(std::move(client));
  };
  io.read_line = []() -> Result<std::string> {
    auto line = os::read_stdin_line();
    if (!line) return fail(os::system_text(os::last_error("standard input")));
    return std::move(*line);
  };
  io.print = [](std::string_view text) { (void)os::write_stdout(text); };
  return publish(program, version, code, io);
}

}  // namespace zepa::update
