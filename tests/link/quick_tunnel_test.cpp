#include "link/quick_tunnel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "os/env.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::link {
namespace {

TEST(QuickTunnel, AddressIsTheRunAfterHttpsEndingInTheDomain) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"INF |  https://ab-cd-9.trycloudflare.com  |", "https://ab-cd-9.trycloudflare.com"},
      {"see https://x.trycloudflare.com/path:1, done", std::nullopt},
      {"https://\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7.trycloudflare.com!", "https://\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7.trycloudflare.com"},
      {"https://ab.example.com then https://cd.trycloudflare.com", std::nullopt},
      {"https://trycloudflare.com", std::nullopt},
      {"http://ab.trycloudflare.com", std::nullopt},
  };
  for (const auto& [line, address] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(find_address(line), address);
  }
}

TEST(QuickTunnel, LocationIsCutAtTheFirstCharacterThatIsNoAsciiLetterOrDigit) {
  EXPECT_EQ(find_location("INF Registered connIndex=0 location=fra07, ip=1"), "fra07");
  EXPECT_EQ(find_location("location=AMS-1"), "AMS");
  EXPECT_EQ(find_location("no place"), std::nullopt);
}

TEST(QuickTunnel, QueryAsksForAnAddressRecordWithRecursion) {
  // The id goes out high byte first, and each part of the name is preceded by its length: ab.x-y
  // becomes 2 a b 3 x - y, ended by a zero.
  const std::vector<std::uint8_t> expected = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'a', 'b', 3,
                                              'x', '-', 'y', 0, 0, 1, 0, 1};
  EXPECT_EQ(dns_query("ab.x-y", 0x1234), expected);
  // Empty parts can't be encoded, since a zero length ends the name; this also rules out a
  // trailing dot. A part may have 63 characters at most, which the check after the loop accepts.
  for (const std::string& name : {std::string(), std::string("a..b"), std::string("a."), std::string(64, 'a') + ".com"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dns_query(name, 1), std::nullopt);
  }
  EXPECT_TRUE(dns_query(std::string(63, 'a') + ".com", 1));
}

TEST(QuickTunnel, ReplyCountsWithItsIdNoErrorAndAnAnswer) {
  const std::vector<std::uint8_t> good = {0xAB, 0xCD, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_TRUE(dns_published(good, 0xABCD));
  // Copies the good reply and alters a single byte, so each bad case fails for one reason. For
  // example, changed(1, 0xCE) turns the id 0xABCD into 0xABCE.
  auto changed = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> reply = good;
    reply[at] = value;
    return reply;
  };
  const std::pair<const char*, std::vector<std::uint8_t>> bad[] = {
      {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 12)},
      {"other id", changed(1, 0xCE)},
      {"no such name", changed(3, 0x83)},
      {"no answers", changed(7, 0)},
  };
  for (const auto& [what, reply] : bad) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(dns_published(reply, 0xABCD));
  }
  EXPECT_TRUE(dns_published(changed(6, 1), 0xABCD)) << "256 answers";
}

// Files are added from the lowest priority upward without removing earlier ones. Each new find
// must therefore win over those before it: PATH first, then LOCALAPPDATA, then ProgramFiles.
TEST(QuickTunnel, ProgramIsTheFirstRegularFileInTheCandidateOrder) {
  test::TempDir root;
  const auto folder = [&](const std::string& name) { return root.utf8() + "/" + name; };
  for (const char* name : {"x86", "pf", "local", "path1", "path2"}) ASSERT_TRUE(os::create_dirs(folder(name)));
  test::EnvGuard x86("ProgramFiles(x86)", folder("x86"));
  test::EnvGuard program_files("ProgramFiles", folder("pf"));
  test::EnvGuard local("LOCALAPPDATA", folder("local"));
  // Hides the real PATH, where a cloudflared installed on this machine could be found.
  test::EnvGuard path("PATH", std::nullopt);
  EXPECT_EQ(cloudflared(), std::nullopt);
  // A folder of that name is not the program.
  ASSERT_TRUE(os::create_dirs(folder("x86") + "/cloudflared/cloudflared.exe"));
  const std::string in_path = os::join_path(folder("path2"), "cloudflared.exe");
  ASSERT_TRUE(os::write_file_atomic(in_path, "x"));
  std::string separator = ":";
  {
    // Finds the list separator by trial: "a;b" splits into two folders only where the semicolon
    // separates them. The guard's scope ends before the real search path is set.
    test::EnvGuard probe("PATH", "a;b");
    if (os::path_folders().size() == 2) separator = ";";
  }
  // path1 holds no program, so the search has to go on to the second folder.
  test::EnvGuard search("PATH", folder("path1") + separator + folder("path2"));
  EXPECT_EQ(cloudflared(), in_path);
  const std::string local_one = os::join_path(os::join_path(folder("local"), "cloudflared"), "cloudflared.exe");
  ASSERT_TRUE(os::create_dirs(os::parent_folder(local_one)));
  ASSERT_TRUE(os::write_file_atomic(local_one, "x"));
  EXPECT_EQ(cloudflared(), local_one);
  const std::string program_one = os::join_path(os::join_path(folder("pf"), "cloudflared"), "cloudflared.exe");
  ASSERT_TRUE(os::create_dirs(os::parent_folder(program_one)));
  ASSERT_TRUE(os::write_file_atomic(program_one, "x"));
  EXPECT_EQ(cloudflared(), program_one);
}

// Member order matters: the folder comes first, then the two paths inside it, then the environment
// variables that pass them to the child. The callback captures this, so the object must stay where
// it is while a tunnel can still report.
struct FakeTunnel {
  test::TempDir dir;
  std::string script = dir.utf8() + "/script.txt";
  std::string record = dir.utf8() + "/record.txt";
  test::EnvGuard script_env{"ZEPA_FAKE_TUNNEL_SCRIPT", script};
  test::EnvGuard record_env{"ZEPA_FAKE_TUNNEL_RECORD", record};
  std::mutex mutex;
  std::vector<std::string> lines;
  // Copies the text, because the view may not outlive the call.
  Say say = [this](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  };
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before a test starts the program. Binary mode keeps the newlines as written.
  explicit FakeTunnel(const std::string& text) { std::ofstream(script, std::ios::binary) << text; }
  std::string recorded() const {
    std::ifstream in(record);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

TEST(QuickTunnel, TheProgramGetsItsFourArgumentsOnlyItsStreamsAndIsReadToTheLaterAddress) {
  // The first https address belongs to another domain and must be passed over. Of the two
  // locations, only the first is reported, so ams01 must not appear in the lines checked at the
  // end.
  FakeTunnel fake(
      "INF https://ab.example.com\n"
      "INF location=fra07 connIndex=0\n"
      "INF |  https://ab-cd.trycloudflare.com  |\n"
      "INF location=ams01\n");
  Result<Tunnel> tunnel = start_tunnel(ZEPA_FAKE_TUNNEL, fake.say);
  ASSERT_TRUE(tunnel) << tunnel.error().message;
  EXPECT_EQ(tunnel->url, "https://ab-cd.trycloudflare.com");
  const std::string record = fake.recorded();
  EXPECT_NE(record.find("arg tunnel\narg --no-autoupdate\narg --url\narg http://127.0.0.1:47812\n"), std::string::npos)
      << record;
  // Natively the descriptors: 0, 1, 2, the fake's record and the listing of them.
  std::istringstream fds(record);
  for (std::string line; std::getline(fds, line);)
    if (line.starts_with("fd ")) {
      // A higher number would mean that the child inherited a descriptor from the test process.
      EXPECT_LE(std::stoi(line.substr(3)), 4) << record;
    }
  ASSERT_TRUE(tunnel->child.kill());
  ASSERT_TRUE(tunnel->child.wait());
  // Lines may arrive late, so this waits up to 200 times 10 ms, about two seconds. The lock is
  // released before each sleep, otherwise the callback could not add anything.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(fake.mutex);
      if (fake.lines.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(fake.mutex);
  EXPECT_EQ(fake.lines, (std::vector<std::string>{"[link] Cloudflare location: fra07\n", "@link edge=fra07\n"}));
}

TEST(QuickTunnel, AProgramThatEndsWithoutAnAddressFailsAtOnce) {
  // The exit line makes the program stop after printing an address of the wrong domain.
  FakeTunnel fake("INF https://ab.example.com\nexit 1\n");
  const auto started = std::chrono::steady_clock::now();
  const Result<Tunnel> tunnel = start_tunnel(ZEPA_FAKE_TUNNEL, fake.say);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().message, "Cloudflare did not open a tunnel (is the internet reachable?)");
  // The end of the program must be noticed by itself; waiting for an address that can no longer
  // come would take too long.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // A program that can't be started gives a different message from one that ran and gave no
  // address.
  const Result<Tunnel> missing = start_tunnel(fake.dir.utf8() + "/cloudflared.exe", fake.say);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("cannot start cloudflared: ")) << missing.error().message;
}

}  // namespace
}  // namespace zepa::link
