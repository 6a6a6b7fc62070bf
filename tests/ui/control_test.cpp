/*
 * Covers the local control page from the outside in: the port and browser command that open it,
 * the routes that answer it, and the check that a connection belongs to the same user. Routes are
 * called directly as functions, with a method, path and body, so no server has to run. Files and
 * settings go to a temporary ZEPA_HOME, while LAST_POLL is global and is set to 0 by the test that
 * reads it. The peer test at the end uses a real loopback socket pair.
 */
#include "ui/control.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "os/file.hpp"
#include "proto/util.hpp"
#include "support/temp_dir.hpp"
#include "ui/assets.hpp"
#include "ui/peer.hpp"
#include "ui/route.hpp"

namespace zepa::ui {
namespace {

TEST(UiPort, ReadsTheVariableOrFallsBack) {
  // nullopt means the variable is unset. A leading plus is accepted and 0 is a valid value, but
  // blanks on either side, a minus sign or a number above 65535, such as 70000, fall back to
  // 47811.
  const std::pair<std::optional<std::string>, std::uint16_t> cases[] = {
      {std::nullopt, 47811}, {"5000", 5000}, {"+5000", 5000}, {"0", 0},         {"70000", 47811},
      {"abc", 47811},        {"", 47811},    {" 5000", 47811}, {"5000 ", 47811}, {"-1", 47811},
  };
  for (const auto& [value, port] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    // Plain test:: means zepa::test only while fake_services.hpp is not included here; that header
    // declares zepa::ui::test, which would be found first.
    test::EnvGuard guard("ZEPA_UI_PORT", value);
    EXPECT_EQ(ui_port(), port);
  }
  EXPECT_EQ(page_address(5000), "http://127.0.0.1:5000/");
}

TEST(BrowserFallback, TakesTheFirstCandidateThatExists) {
  test::TempDir dir;
  const std::string x86 = (dir.path() / "x86").string(), local = (dir.path() / "local").string();
  test::EnvGuard program_files_x86("ProgramFiles(x86)", x86);
  // Unset, so that a browser installed on the machine running the test cannot be picked up.
  test::EnvGuard program_files("ProgramFiles", std::nullopt);
  test::EnvGuard local_app_data("LOCALAPPDATA", local);
  EXPECT_EQ(browser_program(), "");
  // Creates an empty file with its parent directories; the search asks only whether the path
  // exists.
  const auto place = [](const std::string& base, const char* below) {
    const std::string path = os::join_path(base, os::native_separators(below));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "";
    return path;
  };
  // The files are created from the lowest priority to the highest, so each new one has to displace
  // the previous result: local Chrome, then Chrome under x86, then Edge under x86.
  const std::string chrome_local = place(local, "Google/Chrome/Application/chrome.exe");
  EXPECT_EQ(browser_program(), chrome_local);
  const std::string chrome_x86 = place(x86, "Google/Chrome/Application/chrome.exe");
  EXPECT_EQ(browser_program(), chrome_x86);
  const std::string edge_x86 = place(x86, "Microsoft/Edge/Application/msedge.exe");
  EXPECT_EQ(browser_program(), edge_x86);

  // The browser profile is kept in the "window" directory below this home.
  test::EnvGuard home("ZEPA_HOME", dir.utf8());
  const std::vector<std::string> expected{"--app=http://127.0.0.1:47811/",
                                          "--user-data-dir=" + os::join_path(dir.utf8(), "window"),
                                          "--window-size=1340,880", "--no-first-run", "--no-default-browser-check"};
  EXPECT_EQ(browser_arguments(47811), expected);
}

TEST(Routes, UnknownMethodsAndPathsAreNotFound) {
  test::TempDir dir;
  test::EnvGuard home("ZEPA_HOME", dir.utf8());
  const auto state = std::make_shared<SharedState>();
  // Method and path are compared exactly: "get" and "/API/STATE" fail, and so does a query after
  // "/api/state". A known path with the wrong method is also a 404.
  const std::pair<std::string, std::string> cases[] = {
      {"GET", "/api/show"}, {"POST", "/"},          {"POST", "/api/whoami"}, {"GET", "/api/state?x"},
      {"PUT", "/api/state"}, {"get", "/api/state"}, {"GET", "/API/STATE"},   {"OPTIONS", "/"},
  };
  for (const auto& [method, path] : cases) {
    SCOPED_TRACE(method + " " + path);
    const Reply reply = route(state, method, path, "");
    EXPECT_EQ(reply.status, "404 Not Found");
    EXPECT_EQ(reply.body, "not found");
  }
}

TEST(Routes, ServeTheBuiltInPageAndClipWhole) {
  test::TempDir dir;
  test::EnvGuard home("ZEPA_HOME", dir.utf8());
  const auto state = std::make_shared<SharedState>();
  const struct {
    const char* path;
    const char* type;
    std::size_t size;
    // A view with an explicit length of 12, since the clip starts with NUL bytes that would end an
    // ordinary C string. The literal is split after \x20 because the following f is a hex digit
    // and would join the escape.
    std::string_view start;
    Framing framing;
  } cases[] = {
      {"/", "text/html; charset=utf-8", 119'529, "<!doctype html>", Framing::Denied},
      {"/index.html", "text/html; charset=utf-8", 119'529, "<!doctype html>", Framing::Denied},
      // An MP4 opens with its "ftyp" box.
      {"/intro.mp4", "video/mp4", 1'634'840, std::string_view("\0\0\0\x20" "ftypisom", 12), Framing::Allowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Reply reply = route(state, "GET", c.path, "");
    EXPECT_EQ(reply.status, "200 OK");
    EXPECT_EQ(reply.type, c.type);
    // Fixes the full length, so a body cut at a NUL byte would fail. The number has to be updated
    // whenever the built-in page or clip changes.
    EXPECT_EQ(reply.body.size(), c.size);
    EXPECT_TRUE(reply.body.starts_with(c.start));
    EXPECT_EQ(reply.framing, c.framing);
  }
  // The native window reads its texts from the same bytes the browser gets.
  EXPECT_EQ(route(state, "GET", "/", "").body, assets::page());
}

TEST(Routes, StatePollsMarkTheLastPollAndUnpairKeepsOtherKeys) {
  test::TempDir dir;
  test::EnvGuard home("ZEPA_HOME", dir.utf8());
  const auto state = std::make_shared<SharedState>();
  LAST_POLL = 0;
  (void)proto::now_us();  // the clock counts from its first reading
  // Lets the clock move away from zero; otherwise a poll right after its first reading could store
  // 0 and look like no poll.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Answers 200 but must not count as a poll, so the time is tied to the exact path "/api/state".
  EXPECT_EQ(route(state, "GET", "/api/state-unused", "").status, "200 OK");
  EXPECT_EQ(LAST_POLL.load(), 0u);
  EXPECT_EQ(route(state, "GET", "/api/state", "").type, "application/json; charset=utf-8");
  EXPECT_NE(LAST_POLL.load(), 0u);

  const std::string key(64, 'b');
  const std::string paired = os::join_path(dir.utf8(), "paired.txt");
  // One pairing per line, id before key. Both share the same key, so only the id can tell them
  // apart.
  ASSERT_TRUE(os::write_file_atomic(paired, "4 " + key + "\n17 " + key + "\n"));
  (void)route(state, "POST", "/api/unpair", "id=abc");
  // "abc" is no number, so the request must leave the file as it was.
  EXPECT_EQ(*os::read_file(paired), "4 " + key + "\n17 " + key + "\n");
  const Reply reply = route(state, "POST", "/api/unpair", "id=%2B4");
  EXPECT_EQ(*os::read_file(paired), "17 " + key + "\n");
  EXPECT_NE(reply.body.find(R"("paired":[{"id":"17","ip":"","since":0}])"), std::string::npos);

  state->state.offer = "ZEPA-AAAA";
  // The reply to a dismissal carries the new state, so the emptied offer can be read straight from
  // it.
  EXPECT_NE(route(state, "POST", "/api/offer_dismiss", "").body.find(R"("offer":"")"), std::string::npos);
}

TEST(PeerUser, FindsTheSocketOwnerInTheTcpTable) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:BAC3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0\n"
      "   1: 0100007F:D431 0100007F:BAC3 01 00000000:00000000 00:00000000 00000000 65534        0 2 1 0\n"
      "   2: 0100007F:BAC3 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 3 1 0\n"
      "   3: 0200007F:D432 0100007F:BAC3 01 00000000:00000000 00:00000000 00000000     7        0 4 1 0\n";
  const os::Ipv4 server{{127, 0, 0, 1}, 0xBAC3};
  // The first address is the local end and the second the remote one, and both must match. This
  // finds row 1 with uid 65534; the swapped call below finds row 2 with uid 1000. The listening
  // row 0 shares the server's address but has no peer, so it must not match.
  EXPECT_EQ(socket_uid(table, {{127, 0, 0, 1}, 0xD431}, server), 65534u);
  EXPECT_EQ(socket_uid(table, server, {{127, 0, 0, 1}, 0xD431}), 1000u);
  EXPECT_EQ(socket_uid(table, {{127, 0, 0, 2}, 0xD432}, server), 7u);
  EXPECT_EQ(socket_uid(table, {{127, 0, 0, 1}, 0xD432}, server), std::nullopt);
  EXPECT_EQ(socket_uid("", server, server), std::nullopt);
}

// The real table of this system: a loopback client of this very process is our own user.
TEST(PeerUser, OwnConnectionIsServed) {
  const os::TcpListener listener = *os::tcp_listen(os::LOOPBACK);
  // Connecting before the accept works on one thread, because the system completes the handshake
  // for a listening socket. The client is kept in a variable so that it stays open while its owner
  // is looked up.
  const os::TcpStream client = *os::tcp_connect(*os::local_address(listener), std::chrono::seconds(2));
  const os::TcpStream accepted = *os::tcp_accept(listener);
  EXPECT_TRUE(same_user(accepted));
}

}  // namespace
}  // namespace zepa::ui
