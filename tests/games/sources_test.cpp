// Each source of the library over inputs the tests hand it.
#include "games/sources.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "games/vdf.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::games {
namespace {

// Writes the keys in mixed case, which works because vdf lower-cases them. The arguments go in
// unescaped, so a quote or backslash in one would change the structure of the text.
std::string manifest(std::string_view appid, std::string_view name, std::string_view flags) {
  return "\"AppState\" { \"appid\" \"" + std::string(appid) + "\" \"name\" \"" + std::string(name) +
         "\" \"installdir\" \"Dir\" \"StateFlags\" \"" + std::string(flags) + "\" }";
}

// StateFlags is tested as bits: 6 is 4 + 2 and passes through its 4, while 2 alone fails, as does
// text that is no number. The app id must fit 32 bits, so 4294967295 is taken and 4294967296 is
// not. Two ids are refused whatever their name. Name rules ignore case ("ProTon"), yet "SDKs Rule"
// stays while "Engine SDK" goes, so a bare substring match on "sdk" would be wrong.
TEST(Steam, ManifestRules) {
  const struct {
    const char* appid;
    const char* name;
    const char* flags;
    // The app id the game must carry, or nullopt where the manifest must be skipped.
    std::optional<std::uint32_t> taken;
  } cases[] = {
      {"440", "Team Game", "6", 440},
      {"440", "Team Game", "4", 440},
      {"440", "Team Game", "2", std::nullopt},
      {"440", "Team Game", "", std::nullopt},
      {"440", "Team Game", "x", std::nullopt},
      {"+440", "Team Game", "4", 440},
      {"4294967295", "Team Game", "4", 4294967295u},
      {"4294967296", "Team Game", "4", std::nullopt},
      {"-1", "Team Game", "4", std::nullopt},
      {"4 40", "Team Game", "4", std::nullopt},
      {"1493710", "Some Runtime", "4", std::nullopt},
      {"228980", "Common Redist", "4", std::nullopt},
      {"1", "ProTon 8.0", "4", std::nullopt},
      {"2", "Steamworks Common Redistributables", "4", std::nullopt},
      {"3", "Engine SDK", "4", std::nullopt},
      {"4", "SDKs Rule", "4", 4},
      {"5", "SteamVR", "4", std::nullopt},
      {"6", "A Dedicated Server", "4", std::nullopt},
      {"7", "Steam Linux Runtime 3.0", "4", std::nullopt},
      {"8", "\xc3\x89lan", "4", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.appid) + " " + c.name + " " + c.flags);
    const auto game = steam_game(vdf(manifest(c.appid, c.name, c.flags)), "/lib");
    ASSERT_EQ(game.has_value(), c.taken.has_value());
    // A row that expects no game is finished here; the checks below would read an empty optional.
    if (!game) continue;
    // Taken from the number and not from the manifest's text, so the "+440" row must yield
    // "steam:440" without the sign.
    const std::string number = std::to_string(*c.taken);
    EXPECT_EQ(game->id, "steam:" + number);
    EXPECT_EQ(game->steam, c.taken);
    EXPECT_EQ(game->name, c.name);
    EXPECT_EQ(game->src, "steam");
    EXPECT_EQ(game->dir, "/lib/steamapps/common/Dir");
    // std::get throws when way holds another alternative, so this also checks that Steam games
    // start through a URL.
    EXPECT_EQ(std::get<Launch::Url>(game->way).url, "steam://rungameid/" + number);
  }
}

// Each row spoils one thing: installdir is absent, name is absent, stateflags is a block instead
// of a string, or the root key is not AppState.
TEST(Steam, ManifestNeedsEveryMember) {
  for (const char* text : {R"("AppState" {"appid" "1" "name" "N" "stateflags" "4"})",
                           R"("AppState" {"appid" "1" "installdir" "" "stateflags" "4"})",
                           R"("AppState" {"appid" "1" "name" "N" "installdir" "" "stateflags" {}})",
                           R"("Other" {"appid" "1" "name" "N" "installdir" "" "stateflags" "4"})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(steam_game(vdf(text), "C:\\Steam"));
  }
  // An empty install folder is allowed; Windows libraries join with backslashes.
  const auto game = steam_game(vdf(R"("AppState" {"appid" "1" "name" "N" "installdir" "" "stateflags" "4"})"),
                               "C:\\Steam");
  ASSERT_TRUE(game);
  // The separator after "common" stays although the folder name joined to it is empty.
  EXPECT_EQ(game->dir, "C:\\Steam\\steamapps\\common\\");
}

TEST(Steam, LibrariesAreDeduplicatedIgnoringAsciiCase) {
  // Inside the raw literal a doubled backslash reaches the VDF reader as two characters and is
  // read as one. The last piece is an ordinary literal because it needs byte escapes, so its
  // backslashes are doubled once more.
  const std::string folders = R"("LibraryFolders" {
    "0" { "path" "C:\\Program Files (x86)\\STEAM" }
    "1" { "path" "D:\\Games" }
    "2" { "label" "no path" }
    "3" "D:\\NotAnObject"
    "4" { "path" "d:\\games" })"
                              "\"5\" { \"path\" \"E:\\\\\xc3\x89\" } \"6\" { \"path\" \"e:\\\\\xc3\xa9\" } }";
  // The Steam folder itself leads the list, and the first spelling of a path is the one kept:
  // entry "0" repeats it in other case and entry "4" repeats "1". Entries "2" and "3" have no path
  // to give. The last two paths differ only in a letter outside ASCII, so both stay.
  EXPECT_EQ(steam_libraries("C:\\Program Files (x86)\\Steam", folders),
            (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "D:\\Games", "E:\\\xc3\x89", "e:\\\xc3\xa9"}));
  // Without a readable library list, be it absent or not VDF, the Steam folder still counts as a
  // library.
  EXPECT_EQ(steam_libraries("C:\\Steam", std::nullopt), std::vector<std::string>{"C:\\Steam"});
  EXPECT_EQ(steam_libraries("C:\\Steam", "not vdf at all"), std::vector<std::string>{"C:\\Steam"});
}

TEST(Epic, ManifestRules) {
  // Has no braces, so a row can add members before closing the object, or leave it open to make
  // broken JSON.
  const std::string base = R"("AppName": "Fn", "DisplayName": "Fort", "CatalogNamespace": "ns", "CatalogItemId": "it")";
  const struct {
    std::string text;
    // AppCategories decides only when it is an array, which must then contain "games": an empty
    // array refuses the game, a plain string is ignored. In the same way bIsIncompleteInstall
    // refuses only as the boolean true, not as the string "true".
    bool taken;
  } cases[] = {
      {"{" + base + "}", true},
      {"{" + base + R"(, "AppCategories": ["public", "games"])" + "}", true},
      {"{" + base + R"(, "AppCategories": ["public", "applications"])" + "}", false},
      {"{" + base + R"(, "AppCategories": [])" + "}", false},
      {"{" + base + R"(, "AppCategories": "applications")" + "}", true},
      {"{" + base + R"(, "bIsIncompleteInstall": true)" + "}", false},
      {"{" + base + R"(, "bIsIncompleteInstall": false)" + "}", true},
      {"{" + base + R"(, "bIsIncompleteInstall": "true")" + "}", true},
      {R"({"DisplayName": "Fort"})", false},
      {R"({"AppName": "", "DisplayName": "Fort"})", false},
      {R"({"AppName": "Fn", "DisplayName": 7})", false},
      {"{" + base, false},
      {"[" + base + "]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(epic_game(c.text).has_value(), c.taken);
  }
  // The doubled backslashes are JSON escapes, so the parsed folder has single ones.
  const auto game = epic_game("{" + base + R"(, "InstallLocation": "C:\\Epic\\Fort"})");
  ASSERT_TRUE(game);
  EXPECT_EQ(game->id, "epic:Fn");
  EXPECT_EQ(game->name, "Fort");
  EXPECT_EQ(game->dir, "C:\\Epic\\Fort");
  EXPECT_EQ(game->src, "epic");
  EXPECT_FALSE(game->steam);
  // Namespace, item id and app name are joined with colons and then percent-encoded: ns:it:Fn
  // becomes ns%3Ait%3AFn.
  EXPECT_EQ(std::get<Launch::Url>(game->way).url,
            "com.epicgames.launcher://apps/ns%3Ait%3AFn?action=launch&silent=true");
  // Only AppName and DisplayName are required. A folder that is not a string becomes empty, and
  // the absent namespace and item id leave their colons behind, giving %3A%3AFn.
  const auto bare = epic_game(R"({"AppName": "Fn", "DisplayName": "Fort", "InstallLocation": 5})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->dir, "");
  EXPECT_EQ(std::get<Launch::Url>(bare->way).url, "com.epicgames.launcher://apps/%3A%3AFn?action=launch&silent=true");
}

TEST(Epic, DeepManifestsAreSkipped) {
  const std::string ok = R"({"AppName": "Fn", "DisplayName": "Fort", "x": )";
  // The enclosing object is a level too: JSON_MAX_DEPTH - 1 arrays reach the cap exactly and one
  // more passes it. The run with 100000 levels would show a parser whose recursion is not bounded.
  const auto deep = [&](int levels) { return ok + std::string(levels, '[') + std::string(levels, ']') + "}"; };
  EXPECT_TRUE(epic_game(deep(JSON_MAX_DEPTH - 1)));
  EXPECT_FALSE(epic_game(deep(JSON_MAX_DEPTH)));
  EXPECT_FALSE(epic_game(deep(100000)));
}

TEST(Custom, ListLinesBecomeGamesOfExistingPrograms) {
  test::TempDir temp;
  const std::string game = os::join_path(temp.utf8(), "Game.exe");
  ASSERT_TRUE(os::write_file_atomic(game, "MZ"));
  // The program really exists, so each refused line fails for its own flaw. The folder line shows
  // that a path which exists is not enough: it has to be a file.
  const std::string list = "  Game One  |  " + game + "  \r\n" +        // blanks around the bar and after
                           "no bar " + game + "\n" +                     // ignored
                           "   |" + game + "\n" +                        // empty name
                           "Folder|" + temp.utf8() + "\n" +             // a folder
                           "Missing|" + game + ".not\n" +               // a missing file
                           "Again|" + game + "|with a bar in the path";  // the first bar splits; no such file
  const std::vector<Game> games = custom_games_from(list);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].name, "Game One");
  EXPECT_EQ(games[0].id, custom_id(game));
  // The game's folder is the one that holds the program.
  EXPECT_EQ(games[0].dir, temp.utf8());
  EXPECT_EQ(std::get<Launch::Exe>(games[0].way).path, game);
  EXPECT_EQ(games[0].src, "exe");
  EXPECT_FALSE(games[0].steam);
}

TEST(Custom, IdsFollowThePathWhateverItsCase) {
  // The path is trimmed and lower-cased before hashing, beyond ASCII too, so swapping É and é or
  // adding blanks keeps the id. Accents still count: "Ete" is another path.
  const std::string id = custom_id("C:\\Games\\\xc3\x89t\xc3\xa9\\X.exe");
  EXPECT_EQ(id, custom_id(" c:\\GAMES\\\xc3\xa9t\xc3\x89\\x.EXE\t"));
  EXPECT_NE(id, custom_id("C:\\Games\\Ete\\X.exe"));
  // SHA-256 of "c:\games\x.exe", first six bytes.
  EXPECT_EQ(custom_id("C:\\Games\\X.exe"), "exe:b4b76523fa76");
}

TEST(Custom, LinesSplitAtLineFeeds) {
  // One carriage return is removed, and only directly before a line feed: "c\r\r\n" leaves "c\r",
  // and the final "d\r" has no line feed after it.
  EXPECT_EQ(lines_of("a\r\nb\n\nc\r\r\nd\r"),
            (std::vector<std::string_view>{"a", "b", "", "c\r", "d\r"}));
  // Empty text has no lines at all, not one empty line.
  EXPECT_TRUE(lines_of("").empty());
}

}  // namespace
}  // namespace zepa::games
