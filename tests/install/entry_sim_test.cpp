// The uninstall entry and `reg` over the native stand-ins: the registry file and the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/install.hpp"
#include "install/messages.hpp"
#include "os/file.hpp"
#include "os/message_box.hpp"
#include "os/process.hpp"
#include "os/registry.hpp"
#include "os/tool.hpp"
#include "support/temp_dir.hpp"

namespace zepa::install {
namespace {

constexpr std::string_view KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEPA";

class SimTools : public ::testing::Test {
 protected:
  std::string read(const std::string& path) const { return os::read_file(path).value_or(""); }
  // 99 marks a tool that could not be run at all, apart from the exit codes 0 and 1 that the tests
  // expect.
  std::uint32_t run(os::Tool tool, std::vector<std::string> arguments) const {
    return os::run_tool(tool, arguments).value_or(99);
  }
  // The order matters: the paths are built from the directory, and the guards from the paths.
  test::TempDir temp;
  std::string registry_file = os::join_path(temp.utf8(), "registry.txt");
  std::string log_file = os::join_path(temp.utf8(), "log.txt");
  test::EnvGuard registry{"ZEPA_SIM_REGISTRY", registry_file};
  test::EnvGuard log{"ZEPA_SIM_LOG", log_file};
};

TEST_F(SimTools, UninstallEntryLeavesTenValuesInOrder) {
  // The name holds a percent sign and a tab. The registry file separates its fields with tabs and
  // escapes with percent codes, so both must be escaped there.
  const std::string folder = os::join_path(temp.utf8(), "50%off\tZEPA");
  const std::string program = os::join_path(folder, "zepa.exe");
  ASSERT_TRUE(os::create_dirs(folder));
  // 3000 bytes are 2.9 KiB; the division drops the rest, so EstimatedSize below is 2.
  ASSERT_TRUE(os::write_file_atomic(program, std::string(3000, 'z')));
  write_uninstall_entry(program, folder);
  write_uninstall_entry(program, folder);  // a second install replaces, never doubles
  std::string escaped_folder = folder;
  // Each replace changes the first match only, turning 50%off, tab, ZEPA into 50%25off%09ZEPA.
  escaped_folder.replace(escaped_folder.find("%"), 1, "%25");
  escaped_folder.replace(escaped_folder.find("\t"), 1, "%09");
  const std::string line = "hkcu\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEPA\t";
  // Comparing the whole file checks the order of the values and that the second call added no
  // lines.
  EXPECT_EQ(read(registry_file), line + "DisplayName\tsz\tZEPA\n" +
                                     line + "DisplayVersion\tsz\t0.7.4\n" +
                                     line + "Publisher\tsz\tZEPA\n" +
                                     line + "DisplayIcon\tsz\t" + escaped_folder + "/zepa.exe\n" +
                                     line + "InstallLocation\tsz\t" + escaped_folder + "\n" +
                                     line + "UninstallString\tsz\t\"" + escaped_folder + "/zepa.exe\" uninstall\n" +
                                     line + "URLInfoAbout\tsz\thttps://zepa.app\n" +
                                     line + "NoModify\tdword\t1\n" +
                                     line + "EstimatedSize\tdword\t2\n" +
                                     line + "NoRepair\tdword\t1\n");
  // The name is asked for in lower case and still found, and the value comes back with the percent
  // sign and tab restored.
  EXPECT_EQ(os::reg_str(os::RegistryRoot::CurrentUser, KEY, "uninstallstring"), "\"" + program + "\" uninstall");
  EXPECT_NE(read(log_file).find("\"reg.exe\" \"add\" \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEPA\" "
                                "\"/v\" \"NoRepair\" \"/t\" \"REG_DWORD\" \"/d\" \"1\" \"/f\"\n"),
            std::string::npos)
      << read(log_file);
}

TEST_F(SimTools, RegDeletesValuesAndWholeKeys) {
  // The hive is in capitals here and in lower case after the rewrite. The empty name field is the
  // key's default value, and zepab shares a prefix with the deleted key but must survive.
  ASSERT_TRUE(os::write_file_atomic(registry_file,
                                    "HKCU\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tZEPA\tsz\tx\n"
                                    "HKCU\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tOther\tsz\ty\n"
                                    "HKCU\tSoftware\\Classes\\zepa\\shell\\open\\command\t\tsz\tz\n"
                                    "HKCU\tSoftware\\Classes\\zepab\tkeep\tsz\tk\n"));
  struct Step {
    std::vector<std::string> arguments;
    std::uint32_t code;
  };
  // The steps share one file and run in order: a repeated delete gives 1 because the step before
  // it removed the target. The first also shows that value names match without regard to case. The
  // last three fail on an unknown hive, an unsupported verb and an add cut short after /v.
  const Step steps[] = {
      {{"delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "zepa", "/f"}, 0},
      {{"delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "ZEPA", "/f"}, 1},
      {{"delete", "HKCU\\Software\\Classes\\zepa", "/f"}, 0},
      {{"delete", "HKCU\\Software\\Classes\\zepa", "/f"}, 1},
      {{"delete", "HKXX\\Software", "/f"}, 1},
      {{"query", "HKCU\\Software"}, 1},
      {{"add", "HKCU\\Software\\X", "/v"}, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments[0] + " " + step.arguments[1]);
    EXPECT_EQ(run(os::Tool::Reg, step.arguments), step.code);
  }
  EXPECT_EQ(read(registry_file), "hkcu\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tOther\tsz\ty\n"
                                 "hkcu\tSoftware\\Classes\\zepab\tkeep\tsz\tk\n");
}

TEST_F(SimTools, OtherToolsAreRecordedNeverRun) {
  EXPECT_EQ(run(os::Tool::PowerShell, {"-NoProfile", "-Command", "Stop-Computer"}), 0u);
  EXPECT_EQ(run(os::Tool::Cmd, {"/c", "del x"}), 0u);
  EXPECT_EQ(read(log_file), "\"powershell.exe\" \"-NoProfile\" \"-Command\" \"Stop-Computer\"\n"
                            "\"cmd.exe\" \"/c\" \"del x\"\n");
  EXPECT_EQ(read(registry_file), "");
}

TEST_F(SimTools, StopInstalledEndsOtherCopiesUnderTheInstallFolder) {
  // The folder has a quote, a space and brackets. The brackets get a backtick so -like takes them
  // literally, and the quote is doubled for the single-quoted string.
  test::EnvGuard local("LOCALAPPDATA", "/home/o'neil [x]");
  stop_installed();
  // The caller's own process id is excluded, or the command would end the very program that issued
  // it.
  EXPECT_EQ(read(log_file), "\"powershell.exe\" \"-NoProfile\" \"-NonInteractive\" \"-Command\" "
                            "\"Get-Process zepa -ErrorAction SilentlyContinue | Where-Object { $_.Path -like "
                            "'/home/o''neil `[x`]/Programs/ZEPA\\*' -and $_.Id -ne " +
                                std::to_string(os::own_process_id()) + " } | Stop-Process -Force\"\n");
}

TEST_F(SimTools, UninstallBoxesAreRecordedWithTheirStyleAndAnswered) {
  const UninstallTexts english = uninstall_texts("en"), arabic = uninstall_texts("ar");
  // An absent answer leaves the variable unset, and an empty line means that the log is not
  // compared for that case.
  struct Box {
    os::MessageBoxText box;
    std::optional<std::string> answer;
    os::Answer expected;
    std::string line;
  };
  // Only the exact text yes gives Yes: YES and no answer both count as No. A box with just an OK
  // button gives Ok whatever the answer says. Style 36 is 4 for the Yes/No buttons plus 32 for the
  // question icon, and 1572928 is 0x180000 for right-to-left plus 64 for the information icon.
  // Line breaks are logged as a backslash and n, keeping each box on one line.
  const Box cases[] = {
      {{std::string(english.title), english.question, os::Buttons::YesNo, os::Icon::Question, false}, "yes",
       os::Answer::Yes,
       "message_box Uninstall ZEPA | Remove ZEPA from this PC?\\n\\nYour settings and account stay saved in case you "
       "install it again. | 36"},
      {{std::string(english.title), english.question, os::Buttons::YesNo, os::Icon::Question, false}, "YES",
       os::Answer::No, ""},
      {{std::string(english.title), english.question, os::Buttons::YesNo, os::Icon::Question, false}, std::nullopt,
       os::Answer::No, ""},
      {{std::string(arabic.title), arabic.question, os::Buttons::YesNo, os::Icon::Question, true}, "no",
       os::Answer::No, ""},
      {{std::string(arabic.title), arabic.farewell, os::Buttons::Ok, os::Icon::Information, true}, "yes",
       os::Answer::Ok, "message_box " + std::string(arabic.title) + " | " + arabic.farewell + " | 1572928"},
  };
  // The log is deleted before each case, so the comparison sees a single box. The result is
  // ignored because the first case may have no log yet.
  for (const Box& c : cases) {
    SCOPED_TRACE(c.box.text);
    (void)os::remove_file(log_file);
    test::EnvGuard answer("ZEPA_SIM_ANSWER", c.answer);
    EXPECT_EQ(os::message_box(c.box), c.expected);
    if (!c.line.empty()) {
      EXPECT_EQ(read(log_file), c.line + "\n");
    }
  }
  // The OK button adds no bits, so only the icon's 0x40 is left.
  EXPECT_EQ(os::message_box_style({"", "", os::Buttons::Ok, os::Icon::Information, false}), 0x40u);
  EXPECT_EQ(os::message_box_style({"", "", os::Buttons::YesNo, os::Icon::Question, true}), 0x4u | 0x20u | 0x180000u);
}

}  // namespace
}  // namespace zepa::install
