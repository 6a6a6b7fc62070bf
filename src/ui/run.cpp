/*
 * Brings up the control process and keeps it alive. Holding the loopback port is what makes a
 * process the one in charge: a start that cannot bind it asks the holder to show its window and
 * ends. The winner creates one SharedState, serves requests from a detached thread, and starts the
 * clipboard, cloud and update work around that state. It then blocks in the window, in a browser
 * if the window fails, or in an endless sleep when it only serves. The children are stopped and
 * the tray icon removed on the way out, both after the window closes and when the tray asks to
 * quit.
 */
#include "ui/control.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "cloud/cloud.hpp"
#include "core/text.hpp"
#include "link/invite.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "proto/config.hpp"
#include "settings/settings.hpp"
#include "tray/tray.hpp"
#include "ui/child/child.hpp"
#include "ui/cloud/background.hpp"
#include "ui/cloud/incoming.hpp"
#include "ui/http.hpp"
#include "ui/mod.hpp"
#include "ui/peer.hpp"
#include "ui/route.hpp"
#include "ui/native/native.hpp"
#include "ui/seams.hpp"
#include "ui/shell/shell.hpp"
#include "update/update.hpp"
#include "urlscheme/urlscheme.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;

// 50 tries with 200 ms between them give the old copy about ten seconds to let go of the port.
constexpr int HANDOVER_TRIES = 50;
constexpr auto HANDOVER_PAUSE = 200ms;

os::Ipv4 interface_address(std::uint16_t port) { return os::with_port(os::LOOPBACK, port); }

// A copy that hands over (after an install or an update) still holds the port for a moment.
void wait_for_handover(std::uint16_t port) {
  if (!os::get_env("ZEPA_HANDOVER")) return;
  for (int tries = 0; tries < HANDOVER_TRIES; ++tries) {
    // This is only a probe: the listener is a temporary that is dropped at once, and run binds the
    // port again. If every try fails, run's own attempt decides what happens.
    if (os::tcp_listen(interface_address(port))) return;
    std::this_thread::sleep_for(HANDOVER_PAUSE);
  }
}

void delete_update_leftovers() {
  const auto program = os::program_path();
  if (!program) return;
  const std::string_view folder = os::parent_folder(*program);
  if (folder.empty()) return;
  (void)os::remove_file(os::join_path(folder, update::OLD_NAME));
  (void)os::remove_file(os::join_path(folder, update::DOWNLOAD_NAME));
}

void stop_children(const StatePtr& state) {
  stop_child(state, Role::Player);
  stop_child(state, Role::Host);
}

// The browser gets the null device for every stream; its exit status says nothing to us.
void run_browser(const std::string& path, std::uint16_t port) {
  os::SpawnOptions options;
  options.path = path;
  options.arguments = browser_arguments(port);
  // Waiting here keeps the control process alive while the browser is open, because run stops the
  // children once this returns.
  if (auto browser = os::spawn(options)) (void)browser->wait();
}

}  // namespace

std::uint16_t ui_port() {
  if (const auto text = os::get_env_text("ZEPA_UI_PORT")) {
    // A value that is not a 16-bit number, such as "70000", is passed over for the default.
    if (const auto port = text::parse_u16(*text)) return *port;
  }
  return DEFAULT_UI_PORT;
}

std::string page_address(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}/", port); }

// True means that the request was answered with status 200, not that the action behind it
// succeeded; the body is not looked at.
bool ask_running_zepa(const std::string& path, const std::string& body) {
  const std::uint16_t port = ui_port();
  // Taken before connecting, so the time spent on connecting and sending comes off the time left
  // for reading.
  const auto deadline = os::MonotonicClock::now() + ASK_TIME;
  auto stream = os::tcp_connect(interface_address(port), ASK_TIME);
  if (!stream) return false;
  // Content-Length must count the body's bytes. "Connection: close" asks the server to end the
  // stream, which is how the read loop below learns that the answer is complete.
  const std::string request = fmt::format(
      "POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: http://127.0.0.1:{}\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      path, port, port, body.size(), body);
  (void)os::set_timeouts(*stream, ASK_TIME);
  // A write may take only part of the request, so the bytes sent are cut from the front until none
  // remain.
  for (std::string_view rest = request; !rest.empty();) {
    const auto sent = os::tcp_write(*stream, std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
    if (!sent || sent->outcome != os::Transfer::Outcome::Done) return false;
    rest.remove_prefix(sent->size);
  }
  std::string answer;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    // The timeout is set anew before each read to what is left of the deadline; an answer that
    // trickles in cannot stretch the call by a full timeout per piece.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - os::MonotonicClock::now());
    if (left.count() <= 0 || !os::set_timeouts(*stream, left)) break;
    const auto got = os::tcp_read(*stream, buffer);
    if (!got || got->outcome != os::Transfer::Outcome::Done) break;
    answer.append(reinterpret_cast<const char*>(buffer.data()), got->size);
  }
  // A timeout or a closed stream merely ends the reading; whatever has arrived by then is judged
  // by its status line.
  return text::valid_utf8(answer) && answer.size() > 11 && answer.starts_with("HTTP/1.1 200");
}

void accept_loop(os::TcpListener listener, std::uint16_t port, StatePtr state) {
  // Counter and server are shared pointers because the detached connection threads use them for as
  // long as they run.
  const auto active = std::make_shared<std::atomic<int>>(0);
  const auto server = std::make_shared<Server>(Server{
      port, proto::config_file("host_id.txt"),
      [state](const std::string& method, const std::string& path, const std::string& body) {
        return route(state, method, path, body);
      },
      same_user});
  for (;;) {
    auto stream = os::tcp_accept(listener);
    if (!stream) continue;
    // Idle connections beyond the limit would each hold a thread for the request's time.
    if (active->load() >= MAX_CONNECTIONS) continue;
    // Only this loop raises the count and the connection threads only lower it, so the limit
    // cannot be passed between the check and this line.
    ++*active;
    std::thread([stream = std::move(*stream), server, active]() mutable {
      handle(std::move(stream), *server);
      --*active;
    }).detach();
  }
}

std::string browser_program() {
  struct Candidate {
    const char* variable;
    const char* below;
  };
  // The first file that exists wins: Edge before Chrome within each folder, and the machine-wide
  // folders before the user's own.
  static constexpr Candidate CANDIDATES[] = {
      {"ProgramFiles(x86)", "Microsoft/Edge/Application/msedge.exe"},
      {"ProgramFiles(x86)", "Google/Chrome/Application/chrome.exe"},
      {"ProgramFiles", "Microsoft/Edge/Application/msedge.exe"},
      {"ProgramFiles", "Google/Chrome/Application/chrome.exe"},
      {"LOCALAPPDATA", "Microsoft/Edge/Application/msedge.exe"},
      {"LOCALAPPDATA", "Google/Chrome/Application/chrome.exe"},
  };
  for (const Candidate& candidate : CANDIDATES) {
    const auto base = os::get_env(candidate.variable);
    // A variable that is not set skips its candidate; when nothing is found the result is an empty
    // path.
    if (!base) continue;
    const std::string path = os::join_path(*base, os::native_separators(candidate.below));
    if (os::file_kind(path) != os::FileKind::Missing) return path;
  }
  return {};
}

// The separate profile folder makes a Chromium browser run as its own process instead of passing
// the page to one already open, so waiting for that process lasts as long as its window.
std::vector<std::string> browser_arguments(std::uint16_t port) {
  return {"--app=" + page_address(port), "--user-data-dir=" + os::join_path(proto::config_dir(), "window"),
          "--window-size=1340,880", "--no-first-run", "--no-default-browser-check"};
}

Status run(bool serve) {
  const std::uint16_t port = ui_port();
  // Must come before the bind below, or a copy started by a hand-over could find the port still
  // held by the old one and give up.
  wait_for_handover(port);
  auto listener = os::tcp_listen(interface_address(port));
  if (!listener) {
    if (ask_running_zepa("/api/show", "")) return ok();
    // Ending quietly here would drop an offer or a launch handed to this start.
    return fail(fmt::format("the ZEPA interface port 127.0.0.1:{} is in use by another program", port));
  }
  // A shortcut's console would stay open beside the window; a terminal's stays.
  if (!serve) os::hide_own_console();
  const auto state = std::make_shared<SharedState>();
  // The job is in place before the accept thread starts, since a request may start a child
  // straight away.
  state->state.job = make_job();
  std::thread(accept_loop, std::move(*listener), port, state).detach();

  protocol::register_();
  // Written again at every start while the setting is on, so the entry names the launcher's
  // present path.
  if (settings::Settings::load().get("run_at_login") == "1") run_at_login(true);
  // Filled by open_invite when no running process took the code; this process then shows the offer
  // itself.
  if (auto code = PENDING_OFFER.take()) offer(state, *code);
  clip::watch([state] {
    const auto copied = clip::take_change();
    if (!copied) return;
    // Copies of the same code need no check here, because offer drops repeats and this PC's own
    // invite.
    if (const auto code = link::find_code(*copied)) offer(state, *code);
  });
  cloud::start([state](const cloud::Json& event) { on_cloud_incoming(state, event); });
  std::thread([] { publish_games(); }).detach();
  if (auto launch = PENDING_LAUNCH.take()) {
    std::thread([state, launch = std::move(*launch)] { pending_launch(state, launch); }).detach();
  }
  delete_update_leftovers();
  std::thread([] { check_updates(); }).detach();
  if (settings::Settings::load().get("autostart_host") == "1") (void)start_unless_running(state, Role::Host, {"host"});

  if (serve) {
    os::write_stdout(fmt::format("ZEPA interface: {}\n", page_address(port)));
    // Returning would end the process along with the detached threads that do the serving.
    for (;;) std::this_thread::sleep_for(1h);
  }
  // Quitting from the tray does not unwind run, so it repeats the cleanup and leaves with _Exit,
  // which runs no static destructors while other threads are still active.
  tray::start(native::show, [state] {
    stop_children(state);
    tray::remove();
    std::_Exit(0);
  });
  std::thread([state] { notifier(state); }).detach();
  // Blocks until the window closes. Only a window that failed leads to the browser; with no
  // browser either, the process cleans up and ends.
  if (auto window = native::run(state); !window) {
    os::write_stderr(fmt::format("ZEPA window: {}\n", window.error().message));
    if (const std::string browser = browser_program(); !browser.empty()) run_browser(browser, port);
  }
  stop_children(state);
  tray::remove();
  return ok();
}

}  // namespace zepa::ui
