/*
 * Keeps one long-lived link to the server and rebuilds it after a failure. start() reads the
 * server from the settings, makes the process's Cloud once and passes it to a detached thread that
 * loops in run_connection(). Each round there opens a channel, gives the sender to the Cloud and
 * the receiver to a reader thread, and only then sends requests. The reader is joined before the
 * next round, so two readers never overlap.
 */
#include "cloud/connection.hpp"

#include <algorithm>
#include <thread>

#include "core/text.hpp"
#include "os/tcp.hpp"
#include "settings/settings.hpp"

namespace zepa::cloud {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds CONNECT_LIMIT{6000};
constexpr milliseconds ANSWER_LIMIT{8000};
constexpr seconds MAX_PAUSE{30};
constexpr seconds AFTER_SILENT_SERVER{4};
constexpr seconds AFTER_LOST_CHANNEL{2};
constexpr int NAPS_PER_PING = 25;

// The process's instance: set once, never destroyed, since commands end while the connection
// thread still runs and static destruction must not pull it away.
struct Instance {
  std::mutex mutex;
  std::shared_ptr<Cloud> cloud;
};
Instance& instance() {
  static auto* slot = new Instance();
  return *slot;
}

// Until the channel ends: 1 s naps, a "ping" every NAPS_PER_PING. False: stop the thread.
bool keep_alive(Cloud& cloud, const Connector& connector) {
  for (;;) {
    // The link is tested before each nap, so a lost channel is noticed within about a second, not
    // after the 25 s between pings.
    for (int nap = 0; nap < NAPS_PER_PING; ++nap) {
      if (!cloud.connected()) return true;
      if (!connector.sleep(seconds(1))) return false;
    }
    if (!cloud.request("ping")) return true;
  }
}

// The token to resume with; a "signed out" answer forgets it.
std::string resume(Cloud& cloud) {
  const auto in_memory = cloud.token_.get();
  // The file is read only when memory holds no token, so an unremembered sign-in comes first.
  const auto stored = in_memory ? std::nullopt : load_token();
  const auto token = in_memory ? in_memory : stored;
  if (!token) return "signed-out";
  auto resumed = cloud.request("resume", Json{{"token", *token}, {"device", device()}});
  if (resumed) return "on";
  // Any other failure keeps the token for the next channel. The test is on the exact message text,
  // so it must match the server's wording.
  if (resumed.error().message != "signed out") return "offline";
  // Only the token that was refused goes: a fresh remembered sign-in stays.
  if (in_memory) {
    cloud.token_.with([&](std::optional<std::string>& item) {
      // Another thread may have stored a new token while the request waited, hence the second
      // comparison.
      if (item == in_memory) item.reset();
    });
  } else {
    save_token(std::nullopt);
  }
  return "signed-out";
}

}  // namespace

Result<wire::Channel> open(const Server& server) {
  auto connected = os::tcp_connect_name(server.address, CONNECT_LIMIT);
  if (!connected) return fail(connected.error());
  // The call can succeed and still hold no stream, so that is tested before the double unwrapping.
  if (!*connected) return fail("cannot find the ZEPA server");
  os::TcpStream stream = std::move(**connected);
  (void)os::set_no_delay(stream);
  (void)os::set_receive_timeout(stream, ANSWER_LIMIT);
  return wire::connect(std::move(stream), server.key);
}

void run_connection(const std::shared_ptr<Cloud>& cloud, const Server& server, const Connector& connector) {
  seconds pause{2};
  bool double_pause = true;
  for (;;) {
    // Doubling comes before the attempt: failed opens in a row wait 4, 8, 16 and then 30 s, as 32
    // is cut to MAX_PAUSE.
    if (double_pause) pause = std::min(pause * 2, MAX_PAUSE);
    double_pause = true;
    auto channel = connector.open(server);
    if (!channel) {
      say("cannot reach the ZEPA server: " + channel.error().message);
      cloud->set_status("offline");
      if (!connector.sleep(pause)) return;
      cloud->set_status("connecting");
      continue;
    }
    cloud->install(std::move(channel->sender));
    // keep_alive() gives up at once while this is false, so it must be set before that loop.
    cloud->connected() = true;
    std::thread reader([cloud, receiver = std::move(channel->receiver)]() mutable {
      cloud->read_loop(std::move(receiver));
    });
    // Destroying a joinable std::thread ends the process, so each way out of the round from here
    // on must call this.
    const auto disconnect = [&] {
      cloud->drop_sender();
      reader.join();
    };
    if (auto ping = cloud->request("ping"); !ping) {
      say("the server did not prove itself: " + ping.error().message);
      cloud->connected() = false;
      disconnect();
      cloud->set_status("offline");
      if (!connector.sleep(AFTER_SILENT_SERVER)) return;
      // Doubling is skipped for one round: if the next open fails it waits 8 s, and the one after
      // that 16 s.
      pause = seconds(8);
      double_pause = false;
      continue;
    }
    const std::string status = resume(*cloud);
    cloud->set_status(status);
    if (status == "on") cloud->refresh();
    const bool go_on = keep_alive(*cloud, connector);
    // Comes before the test of `go_on`, so the reader is joined even when the thread is to stop.
    disconnect();
    if (!go_on) return;
    pause = seconds(2);
    cloud->set_status("offline");
    if (!connector.sleep(AFTER_LOST_CHANNEL)) return;
    cloud->set_status("connecting");
  }
}

std::optional<Server> server_from(std::string_view address, std::string_view key) {
  const auto bytes = unhex(text::trim(key));
  address = text::trim(address);
  // 32 bytes are 64 hex digits. This check also bounds the copy into the key below.
  if (address.empty() || !bytes || bytes->size() != 32) return std::nullopt;
  Server server{std::string(address), {}};
  std::copy(bytes->begin(), bytes->end(), server.key.begin());
  return server;
}

// Null until start() has made the instance, which it does not do without a usable server in the
// settings.
std::shared_ptr<Cloud> get() {
  std::lock_guard lock(instance().mutex);
  return instance().cloud;
}

void start(Push push) {
  const auto store = settings::Settings::load();
  const auto server = server_from(store.get("cloud_server"), store.get("cloud_key"));
  if (!server) return;
  std::shared_ptr<Cloud> made;
  {
    std::lock_guard lock(instance().mutex);
    // A later call stops here, so one connection thread runs at most and the later `push` is
    // dropped.
    if (instance().cloud) return;
    made = instance().cloud = std::make_shared<Cloud>(std::move(push));
  }
  // Detached: commands end while it runs, and it holds the instance itself.
  std::thread([made, server = *server] {
    Connector connector;
    connector.sleep = [](std::chrono::milliseconds pause) {
      std::this_thread::sleep_for(pause);
      return true;
    };
    run_connection(made, server, connector);
  }).detach();
}

}  // namespace zepa::cloud
