/*
 * Checks the functions that build the texts and paths for installing and uninstalling: PowerShell
 * and command-line quoting, the removal script, shortcut names, registry values and folder
 * comparisons. Process id, short path, file size and local folder are passed in as arguments, so
 * the expected strings are fixed and Windows paths can be tested on any system. Some results build
 * on others: the stop command escapes a pattern and then quotes it, and the uninstall values are
 * turned into arguments for reg. Most tests walk a table and name the failing row in a trace; they
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/layout.hpp"
#include "install/quoting.hpp"
#include "os/shell.hpp"

namespace zepa::install {
namespace {

struct Case {
  std::string_view input, expected;
};

TEST(PowerShellQuoting, DoublesEveryCharacterThatEndsASingleQuotedString) {
  // PowerShell also accepts the curly quotes U+2018 to U+201B as single quotes, so each is doubled
  // with its own kind. The result has no surrounding quotes; the caller adds them. Literals such
  // as "\x98" "b" are split because a hex escape would otherwise take in the b.
  const Case cases[] = {
      {"C:\\Users\\ann\\ZEPA", "C:\\Users\\ann\\ZEPA"},
      {"C:\\Users\\O'Neil", "C:\\Users\\O''Neil"},
      {"''", "''''"},
      {"a\xE2\x80\x98" "b", "a\xE2\x80\x98\xE2\x80\x98" "b"},  // U+2018
      {"\xE2\x80\x99", "\xE2\x80\x99\xE2\x80\x99"},            // U+2019
      {"\xE2\x80\x9A", "\xE2\x80\x9A\xE2\x80\x9A"},            // U+201A
      {"\xE2\x80\x9B" "x", "\xE2\x80\x9B\xE2\x80\x9B" "x"},    // U+201B
      {"\xE2\x80\x9C\xE2\x80\x97", "\xE2\x80\x9C\xE2\x80\x97"},  // U+201C and U+2017 stay single
      {"\xE2\x80", "\xE2\x80"},                                // a cut sequence is copied as it is
      {"\xD8\xB9\xD9\x85\xD8\xB1", "\xD8\xB9\xD9\x85\xD8\xB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(os::powershell_quoted(c.input), c.expected);
  }
}

TEST(PowerShellQuoting, LikePatternEscapesWildcardsAndBacktick) {
  // A backtick makes the next character literal in a -like pattern, so one in the input needs a
  // backtick too. Backslashes have no special meaning there and stay as they are.
  const Case cases[] = {
      {"C:\\Users\\ann", "C:\\Users\\ann"},
      {"C:\\[x]\\a*b?c", "C:\\`[x`]\\a`*b`?c"},
      {"tick`", "tick``"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(like_escaped(c.input), c.expected);
  }
}

TEST(PowerShellQuoting, StopCommandEscapesThePatternThenQuotesIt) {
  // The final \* is added after the escaping, so it still works as a wildcard. Its backslash keeps
  // a sibling folder such as ZEPA2 from matching.
  EXPECT_EQ(stop_command("C:\\Users\\ann\\AppData\\Local\\Programs\\ZEPA", 4242),
            "Get-Process zepa -ErrorAction SilentlyContinue | Where-Object { $_.Path -like "
            "'C:\\Users\\ann\\AppData\\Local\\Programs\\ZEPA\\*' -and $_.Id -ne 4242 } | Stop-Process -Force");
  // The brackets get their backticks, and the apostrophe is doubled.
  EXPECT_EQ(stop_command("C:\\O'Neil [1]", 7),
            "Get-Process zepa -ErrorAction SilentlyContinue | Where-Object { $_.Path -like "
            "'C:\\O''Neil `[1`]\\*' -and $_.Id -ne 7 } | Stop-Process -Force");
}

TEST(ShortcutArguments, PlainIdsStayBareOthersAreQuotedByCommandLineRules) {
  struct Ids {
    std::string_view device, game, expected;
  };
  // An id is quoted when it is empty or contains a space, tab or quote; the empty one needs its
  // quotes to keep its place as an argument. A backslash counts only before a quote: in the sixth
  // row one backslash becomes two and the quote gets its own, so the text after it stays within
  // the same argument.
  const Ids cases[] = {
      {"123456789", "1245620", "launch 123456789 1245620"},
      {"123", "epic:Fortnite", "launch 123 epic:Fortnite"},
      {"dev 1", "g", "launch \"dev 1\" g"},
      {"", "g", "launch \"\" g"},
      {"d", "a\"b", "launch d \"a\\\"b\""},
      {"d", "x\\\" --evil", "launch d \"x\\\\\\\" --evil\""},
      {"d", "tab\there", "launch d \"tab\there\""},
      {"d", "back\\slash", "launch d back\\slash"},
  };
  for (const Ids& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(launch_arguments(c.device, c.game), c.expected);
  }
}

TEST(RemovalScript, NamesTheFolderAbsoluteWithEveryPercentDoubled) {
  // The folder cannot go while its program is still running, so the script tries up to 30 times.
  // Each ping with two requests waits about a second. The last line ends the batch context first
  // and then deletes the script itself.
  EXPECT_EQ(removal_script("C:\\Users\\ann\\AppData\\Local\\Programs\\ZEPA"),
            "@echo off\r\n"
            "for /l %%i in (1,1,30) do (\r\n"
            "  rmdir /s /q \"C:\\Users\\ann\\AppData\\Local\\Programs\\ZEPA\" 2>nul\r\n"
            "  if not exist \"C:\\Users\\ann\\AppData\\Local\\Programs\\ZEPA\" goto done\r\n"
            "  ping -n 2 127.0.0.1 >nul\r\n"
            ")\r\n"
            ":done\r\n"
            "(goto) 2>nul & del \"%~f0\"\r\n");
  // In a batch file %% stands for one percent sign. Undoubled, %TEMP% in a folder name would be
  // replaced by the variable's value.
  const std::string script = removal_script("C:\\users\\50%off\\%TEMP%\\ZEPA");
  EXPECT_NE(script.find("  rmdir /s /q \"C:\\users\\50%%off\\%%TEMP%%\\ZEPA\" 2>nul\r\n"), std::string::npos);
  EXPECT_NE(script.find("  if not exist \"C:\\users\\50%%off\\%%TEMP%%\\ZEPA\" goto done\r\n"), std::string::npos);
}

TEST(RemovalScript, NonAsciiFolderIsNamedByItsAsciiShortPath) {
  const std::string arabic = "C:\\users\\\xD8\xB9\xD9\x85\xD8\xB1 50%off\\AppData\\Local\\Programs\\ZEPA";
  struct Choice {
    std::string_view folder;
    std::optional<std::string> short_path;
    std::string_view expected;
  };
  // An ASCII folder is used as it is, even when a short path exists. Otherwise the short path is
  // taken if it is ASCII itself, and the long name is the last resort. Percent signs are left
  // single here, as doubling them is up to removal_script().
  const Choice cases[] = {
      {"C:\\Users\\ann\\ZEPA", std::string("C:\\Users\\ANN~1\\ZEPA"), "C:\\Users\\ann\\ZEPA"},
      {arabic, std::string("C:\\users\\____~OHW\\AppData\\Local\\Programs\\ZEPA"),
       "C:\\users\\____~OHW\\AppData\\Local\\Programs\\ZEPA"},
      {arabic, std::nullopt, arabic},
      {arabic, arabic, arabic},  // 8.3 names switched off: the long name is all there is
  };
  for (const Choice& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(script_folder(c.folder, c.short_path), c.expected);
  }
}

TEST(GameShortcut, NameBlanksForbiddenAndControlCharactersAndCollapsesWhiteSpace) {
  // Forbidden and control characters become spaces, runs of spaces shrink to one and the ends are
  // trimmed before the suffix is added. U+0085 and U+009F are two-byte control characters. A title
  // of colons alone leaves nothing, so the name starts with the suffix's space.
  const Case cases[] = {
      {"Portal 2", "Portal 2 (ZEPA).lnk"},
      {"Half-Life: Alyx", "Half-Life Alyx (ZEPA).lnk"},
      {"Who? What/Why", "Who What Why (ZEPA).lnk"},
      {"  a\\b*c\"d<e>f|g  ", "a b c d e f g (ZEPA).lnk"},
      {"tab\there\nnew", "tab here new (ZEPA).lnk"},
      {"del\x7F" "c1\xC2\x85" "c2\xC2\x9F" "end", "del c1 c2 end (ZEPA).lnk"},
      {"Pok\xC3\xA9mon \xE2\x80\x94 Edition", "Pok\xC3\xA9mon \xE2\x80\x94 Edition (ZEPA).lnk"},
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp (ZEPA).lnk"},  // U+00A0 is above 159
      {"::", " (ZEPA).lnk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(game_shortcut_name(c.input), c.expected);
  }
  EXPECT_EQ(game_description("Half-Life: Alyx"), "Half-Life: Alyx \xE2\x80\x94 ZEPA");
}

TEST(UninstallEntry, TenValuesInOrderWithSizeInKibibytes) {
  const std::string program = "C:\\Users\\ann\\AppData\\Local\\Programs\\ZEPA\\zepa.exe";
  const std::string folder = "C:\\Users\\ann\\AppData\\Local\\Programs\\ZEPA";
  // 5 MiB plus 1023 bytes is one byte short of 5121 KiB, so rounding down gives 5120.
  const std::vector<RegValue> values = uninstall_entry(program, folder, 5 * 1024 * 1024 + 1023, "0.7.4");
  const std::vector<std::vector<std::string>> expected = {
      {"DisplayName", "REG_SZ", "ZEPA"},
      {"DisplayVersion", "REG_SZ", "0.7.4"},
      {"Publisher", "REG_SZ", "ZEPA"},
      {"DisplayIcon", "REG_SZ", program},
      {"InstallLocation", "REG_SZ", folder},
      {"UninstallString", "REG_SZ", "\"" + program + "\" uninstall"},
      {"URLInfoAbout", "REG_SZ", std::string(WEB_SITE)},
      {"NoModify", "REG_DWORD", "1"},
      {"EstimatedSize", "REG_DWORD", "5120"},
      {"NoRepair", "REG_DWORD", "1"},
  };
  // Stops here on a mismatch, because the loop indexes both lists by the same number.
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(expected[i][0]);
    EXPECT_EQ((std::vector<std::string>{values[i].name, values[i].type, values[i].data}), expected[i]);
  }
  // Index 8 is EstimatedSize. An unknown size and one below 1 KiB both give 0.
  EXPECT_EQ(uninstall_entry(program, folder, std::nullopt, "0.7.4")[8].data, "0");
  EXPECT_EQ(uninstall_entry(program, folder, 1023, "0.7.4")[8].data, "0");
  // The value's own quotes are part of its data, and /f lets reg overwrite without asking.
  EXPECT_EQ(reg_add_arguments(values[5]),
            (std::vector<std::string>{"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEPA",
                                      "/v", "UninstallString", "/t", "REG_SZ", "/d", "\"" + program + "\" uninstall",
                                      "/f"}));
}

TEST(InstallFolder, FollowsLocalAppDataOrTheCurrentFolder) {
  EXPECT_EQ(install_dir_under(std::string("/home/ann/local")), "/home/ann/local/Programs/ZEPA");
  // Without the variable the folder is relative, so it depends on the current directory.
  EXPECT_EQ(install_dir_under(std::nullopt), "./Programs/ZEPA");
}

TEST(InstallFolder, InsideComparesWholeComponents) {
  struct Inside {
    std::string_view path, folder;
    bool inside;
  };
  // A shared prefix is not enough: ZEPA2 is outside ZEPA. The folder itself is not inside itself,
  // with or without a trailing separator. Both kinds of slash work, case matters, and an empty
  // folder contains nothing.
  const Inside cases[] = {
      {"C:\\P\\ZEPA\\zepa.exe", "C:\\P\\ZEPA", true},
      {"C:\\P\\ZEPA\\zepa.exe", "C:\\P\\ZEPA\\", true},
      {"C:\\P\\ZEPA\\sub\\zepa.exe", "C:\\P\\ZEPA", true},
      {"/home/a/ZEPA/zepa.exe", "/home/a/ZEPA", true},
      {"C:\\P\\ZEPA2\\zepa.exe", "C:\\P\\ZEPA", false},
      {"C:\\P\\ZEPA", "C:\\P\\ZEPA", false},
      {"C:\\P\\ZEPA\\", "C:\\P\\ZEPA", false},
      {"C:\\P\\zepa\\zepa.exe", "C:\\P\\ZEPA", false},
      {"C:\\Q\\zepa.exe", "C:\\P\\ZEPA", false},
      {"C:\\P\\ZEPA\\zepa.exe", "", false},
  };
  for (const Inside& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::string(c.folder));
    EXPECT_EQ(inside_folder(c.path, c.folder), c.inside);
  }
}

}  // namespace
}  // namespace zepa::install
