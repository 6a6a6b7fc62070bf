// The system's tools and short names for real, under Wine or Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/install.hpp"
#include "install/quoting.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/file_internal.hpp"
#include "os/registry.hpp"
#include "os/tool.hpp"
#include "support/temp_dir.hpp"

namespace zepa::os {
namespace {

// Lies under HKEY_CURRENT_USER in the real registry, so the test has to delete it again.
constexpr std::string_view KEY = "Software\\ZEPA-tool-test";

TEST(ToolWin, RegStoresAQuotedCommandExactlyAndDeletesIt) {
  // Inner quotes and a blank in the path make this a hard case: the command must pass through the
  // tool's command line as one argument and be stored unchanged.
  const std::string command = "\"C:\\Users\\a b\\ZEPA\\zepa.exe\" uninstall";
  const std::vector<std::string> add = {"add", "HKCU\\" + std::string(KEY), "/v", "UninstallString",
                                        "/t", "REG_SZ", "/d", command, "/f"};
  // The fallback of 99 makes a tool that could not be started fail this check too.
  EXPECT_EQ(run_tool(Tool::Reg, add).value_or(99), 0u);
  EXPECT_EQ(reg_str(RegistryRoot::CurrentUser, KEY, "UninstallString"), command);
  const std::vector<std::string> remove = {"delete", "HKCU\\" + std::string(KEY), "/f"};
  EXPECT_EQ(run_tool(Tool::Reg, remove).value_or(99), 0u);
  EXPECT_EQ(reg_str(RegistryRoot::CurrentUser, KEY, "UninstallString"), std::nullopt);
  // The key is already gone, so the tool must report an error. Here the fallback is 0, since a
  // tool that never ran must not pass as that error.
  EXPECT_NE(run_tool(Tool::Reg, remove).value_or(0), 0u);
}

TEST(ToolWin, NonAsciiFolderHasAnAsciiShortNameForTheRemovalScript) {
  test::TempDir temp;
  const std::string folder = join_path(temp.utf8(), "\xD8\xB9\xD9\x85\xD8\xB1 50%off");
  ASSERT_TRUE(create_dirs(folder));
  const auto short_name = short_path(folder);
  ASSERT_TRUE(short_name);
  const std::string chosen = install::script_folder(folder, short_name);
  // The cast matters where char is signed: a byte such as 0xD8 would be negative there and pass as
  // below 0x80.
  EXPECT_TRUE(std::all_of(chosen.begin(), chosen.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << chosen;
  // The chosen name may look quite different but must still lead to the same folder.
  EXPECT_EQ(canonical_path(chosen), canonical_path(folder));
}

TEST(ToolWin, OemTextKeepsAsciiAndRefusesWhatTheCodePageLacks) {
  EXPECT_EQ(oem_text("rmdir /s /q \"C:\\a 50%%off\""), "rmdir /s /q \"C:\\a 50%%off\"");
  EXPECT_EQ(oem_text(""), "");
  // Text that cannot be represented gives no result, rather than one with replacement characters
  // in it.
  EXPECT_EQ(oem_text("\xF0\x9F\x98\x80"), std::nullopt);  // no OEM code page holds U+1F600
}

TEST(ToolWin, KnownFoldersOfTheUserExist) {
  for (KnownFolder folder : {KnownFolder::Programs, KnownFolder::Desktop}) {
    const auto path = known_folder(folder);
    ASSERT_TRUE(path);
    EXPECT_TRUE(windows_fully_qualified(*path)) << *path;
  }
}

}  // namespace
}  // namespace zepa::os
