// A writer process rewrites "settings.txt" and "paired.txt" without pause while this process
// reads them: every read must be one whole version.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "os/env.hpp"
#include "os/file.hpp"
#include "proto/keys.hpp"
#include "settings/settings.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"

namespace zepa::proto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both processes build their signal paths here, so ready and stop land in the same folder.
std::string out_file(std::string_view name) { return os::join_path(os::get_env("ZEPA_TEST_OUT").value_or(""), name); }

// Every key of a version holds the number of entries in that version.
KeyMap version_keys(std::uint8_t count) {
  KeyMap keys;
  // A count of 3 gives ids 1000003, 2000006 and 3000009, each key filled with 3. A mix of two
  // versions would then disagree with its own entry count.
  for (std::uint64_t id = 1; id <= count; ++id) keys[id * 1000003].fill(count);
  return keys;
}

// The DISABLED_ prefix keeps this out of normal runs; the reader test starts it by name in a child
// process.
TEST(DISABLED_StateFilesChild, Writer) {
  const auto end = Clock::now() + 120s;
  // The deadline ends the writer even if no stop file ever appears.
  for (unsigned n = 0; Clock::now() < end; ++n) {
    settings::Settings settings;
    ASSERT_TRUE(settings.set("name", "writer " + std::to_string(n)));
    ASSERT_TRUE(settings.set("fps", std::to_string(n % 300 + 1)));
    settings.save();
    // The count runs from 1 to 40 and is never 0, so the reader may treat an empty key file as an
    // error.
    save_keys("paired.txt", version_keys(static_cast<std::uint8_t>(n % 40 + 1)));
    // Signalled after the first round of saves, so both files exist once the reader begins.
    if (n == 0) {
      ASSERT_TRUE(os::write_file_atomic(out_file("ready"), ""));
    }
    if (os::read_file(out_file("stop"))) return;
  }
}

void check_settings(const std::string& text) {
  const settings::Settings parsed = settings::Settings::parse(text);
  // Writing out the parsed settings yields a line for each known key, so a file cut short could
  // not compare equal.
  ASSERT_EQ(parsed.text(), text) << "not one whole version";
  ASSERT_TRUE(parsed.get("name").starts_with("writer ")) << text;
}

void check_keys(const std::string& text) {
  const KeyMap keys = parse_keys(text);
  ASSERT_FALSE(keys.empty()) << text;
  // The number of entries tells which version this should be, and the whole map is rebuilt from it
  // for the comparison.
  const auto count = static_cast<std::uint8_t>(keys.size());
  ASSERT_EQ(keys, version_keys(count)) << text;
  ASSERT_EQ(format_keys(keys), text);
}

TEST(StateFiles, AReaderNeverSeesAPartialFileWhileAnotherProcessRewritesIt) {
  test::TempDir home, out;
  // Both variables are set before the child starts, so that it works in the same two folders.
  test::EnvGuard guard("ZEPA_HOME", home.utf8());
  test::EnvGuard out_guard("ZEPA_TEST_OUT", out.utf8());
  test::Child writer("DISABLED_StateFilesChild.Writer");
  // Destroyed before the writer is waited for, also when an assertion ends the test early.
  struct Stop {
    ~Stop() { (void)os::write_file_atomic(out_file("stop"), ""); }
  } stop;
  const auto ready_limit = Clock::now() + 120s;
  while (!os::read_file(out_file("ready"))) {
    ASSERT_LT(Clock::now(), ready_limit) << "the writer did not start";
    std::this_thread::sleep_for(1ms);
  }

  std::set<std::string> settings_versions, key_versions;
  const auto end = Clock::now() + 3s;
  // A failed ASSERT in a helper just returns from that helper, so the loop has to look for the
  // failure itself.
  while (Clock::now() < end && !HasFatalFailure()) {
    const auto text = os::read_file(os::join_path(home.utf8(), "settings.txt"));
    ASSERT_TRUE(text) << text.error().message;
    check_settings(*text);
    settings_versions.insert(*text);
    ASSERT_TRUE(settings::Settings::load().get("name").starts_with("writer "));

    const auto keys = os::read_file(os::join_path(home.utf8(), "paired.txt"));
    ASSERT_TRUE(keys) << keys.error().message;
    check_keys(*keys);
    key_versions.insert(*keys);
    ASSERT_FALSE(load_keys("paired.txt").empty());
  }
  ASSERT_TRUE(os::write_file_atomic(out_file("stop"), ""));
  EXPECT_EQ(writer.wait(), 0);
  // The files really changed under the reader.
  EXPECT_GT(settings_versions.size(), 2u);
  EXPECT_GT(key_versions.size(), 2u);
  // No temporary file is left behind.
  auto names = os::list_dir(home.utf8()).value_or(std::vector<std::string>{});
  // Directory listings have no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"paired.txt", "settings.txt"}));
}

}  // namespace
}  // namespace zepa::proto
