#include "client/session/session_io.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "os/env.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client {
namespace {

TEST(PlayerName, SettingThenComputerNameWhenValidText) {
  struct Case {
    const char* setting;
    std::optional<std::string> computer;
    const char* name;
  } cases[] = {
      {"Den", "OFFICE-PC", "Den"},
      {"", "B\xc3\xbcro", "B\xc3\xbcro"},
      {"", std::nullopt, ""},
      {"", "OFFICE\xff", ""},  // not valid text: no name rather than broken bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir home;
    const test::EnvGuard home_guard("ZEPA_HOME", home.utf8());
    const test::EnvGuard computer("COMPUTERNAME", c.computer);
    settings::Settings stored = settings::Settings::load();
    ASSERT_TRUE(stored.set("name", c.setting));
    stored.save();
    // Windows keeps its environment as UTF-16, where such bytes cannot be set at all.
    const auto seen = os::get_env("COMPUTERNAME");
    if (c.computer && seen != c.computer) continue;
    EXPECT_EQ(player_name(), c.name);
  }
}

}  // namespace
}  // namespace zepa::client
