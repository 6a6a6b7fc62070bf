// Start at login and the URL scheme over the native stand-ins: the registry file and the log.
#include <gtest/gtest.h>

#include <algorithm>

#include "os/env.hpp"
#include "os/file.hpp"
#include "os/registry.hpp"
#include "support/temp_dir.hpp"
#include "ui/shell/shell.hpp"
#include "urlscheme/urlscheme.hpp"

namespace zepa::ui {
namespace {

// Runs the start-at-login switch and the URL scheme registration, then reads back what they left
// in a text registry and a command log. The fixture names both files through environment variables
// before a test body runs, so the code under test and the os::reg_str checks work on the same
// file.
constexpr std::string_view RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class ShellStandIn : public ::testing::Test {
 protected:
  std::string read(const std::string& path) const { return os::read_file(path).value_or(""); }
  std::optional<std::string> value(std::string_view key, std::string_view name) const {
    return os::reg_str(os::RegistryRoot::CurrentUser, key, name);
  }
  test::TempDir temp;
  // The paths are built from temp and the guards from the paths, so this declaration order must
  // stay; destruction runs backwards and ends the guards before the folder goes.
  std::string registry_file = os::join_path(temp.utf8(), "registry.txt");
  std::string log_file = os::join_path(temp.utf8(), "log.txt");
  test::EnvGuard registry{"ZEPA_SIM_REGISTRY", registry_file};
  test::EnvGuard log{"ZEPA_SIM_LOG", log_file};
  std::string program = os::program_path().value_or("");
};

TEST_F(ShellStandIn, StartAtLoginWritesTheQuotedLauncherAndRemovesIt) {
  // The seeded value shows that switching off removes one value and not the whole key.
  ASSERT_TRUE(os::write_file_atomic(registry_file, "HKCU\t" + std::string(RUN) + "\tOther\tsz\tkeep\n"));
  run_at_login(false);  // never on: nothing changes
  EXPECT_EQ(read(registry_file), "HKCU\t" + std::string(RUN) + "\tOther\tsz\tkeep\n");
  run_at_login(true);
  EXPECT_EQ(value(RUN, "ZEPA"), "\"" + program + "\"");
  run_at_login(false);
  EXPECT_EQ(value(RUN, "ZEPA"), std::nullopt);
  EXPECT_EQ(value(RUN, "Other"), "keep");
  const std::string key = "\"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\"";
  // Three calls give three commands: the first delete is logged although there was no value to
  // remove. The launcher's own quotes appear as \" inside the quoted argument.
  EXPECT_EQ(read(log_file), "\"reg.exe\" \"delete\" " + key + " \"/v\" \"ZEPA\" \"/f\"\n" +
                                "\"reg.exe\" \"add\" " + key + " \"/v\" \"ZEPA\" \"/t\" \"REG_SZ\" \"/d\" \"\\\"" +
                                program + "\\\"\" \"/f\"\n" + "\"reg.exe\" \"delete\" " + key +
                                " \"/v\" \"ZEPA\" \"/f\"\n");
}

TEST_F(ShellStandIn, TheSchemePointsAtTheRunningProgram) {
  protocol::register_();
  protocol::register_();  // every start rewrites the same four values
  const std::string key = "Software\\Classes\\zepa";
  EXPECT_EQ(value(key, ""), "URL:ZEPA invite");
  // An empty string is expected, not a missing value: Windows takes a key for a URL scheme when
  // this value exists.
  EXPECT_EQ(value(key, "URL Protocol"), "");
  EXPECT_EQ(value(key + "\\DefaultIcon", ""), "\"" + program + "\",0");
  EXPECT_EQ(value(key + "\\shell\\open\\command", ""), "\"" + program + "\" open \"%1\"");
  const std::string written = read(registry_file);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4) << written;
}

}  // namespace
}  // namespace zepa::ui
