// The list's order and shapes, starting a game, and adding to the custom list.
#include "games/games.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "games/sources.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::games {
namespace {

// Covers the rules of the game list: sorting and dropping repeats, the shortened JSON summary,
// which ids are accepted, which programs belong to a game, and the custom list kept in a text
// file. The first tests work on games built in memory by this helper, which fills in only id and
// name. The CustomList tests use real files, with ZEPA_HOME pointing at a temporary folder, so
// each starts with no saved list.
Game named(std::string id, std::string name) {
  return Game{std::move(id), std::move(name), "", Launch::Url{""}, std::nullopt, "epic"};
}

std::vector<std::string> ids(const std::vector<Game>& games) {
  std::vector<std::string> out;
  for (const Game& game : games) out.push_back(game.id);
  return out;
}

TEST(Order, StableByLowerCasedNameThenNeighbourIdsDropped) {
  std::vector<Game> games = {
      named("steam:1", "beta"),  named("epic:a", "Alpha"),   named("gog:x", "ALPHA"),   named("exe:1", "alpha"),
      named("steam:2", "Alphabet"), named("epic:b", "\xc3\x89lan"), named("gog:y", "zulu"),  named("exe:2", "\xc3\xa9lan"),
      named("epic:a", "alpha"),  named("steam:3", "Beta"),  named("steam:3", "beta 2"), named("gog:z", "beta 2"),
      named("steam:3", "beta 3"),
  };
  // Thirteen games go in and twelve come out. After sorting, steam:3 "Beta" and steam:3 "beta 2"
  // are neighbours, so the second is dropped; steam:3 "beta 3" stays because gog:z lies before it.
  order(games);
  // Equal keys keep their source order; "alpha" sorts before "alphabet"; "z" (0x7A) sorts before
  // "é" (0xC3 0xA9); equal ids survive when another game lies between them.
  EXPECT_EQ(ids(games), (std::vector<std::string>{"epic:a", "gog:x", "exe:1", "epic:a", "steam:2", "steam:1", "steam:3",
                                                  "gog:z", "steam:3", "gog:y", "epic:b", "exe:2"}));
  std::vector<Game> twins = {named("exe:1", "Same"), named("exe:1", "same"), named("exe:1", "SAME")};
  order(twins);
  ASSERT_EQ(twins.size(), 1u);
  // The stable sort leaves three equal names as they came, so the survivor is the first one given.
  EXPECT_EQ(twins[0].name, "Same");
}

TEST(Summary, FirstFourHundredWithShortNamesAndSortedMembers) {
  EXPECT_EQ(summary({}).dump(), "[]");
  std::vector<Game> games;
  // One more than the summary holds, to show that the last is cut off.
  for (int i = 0; i < 401; ++i) games.push_back(named("epic:" + std::to_string(i), "n"));
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\xd9\x85";  // two bytes each
  games[0] = Game{"steam:440", long_name, "C:\\x", Launch::Url{"u"}, 440, "steam"};
  const nlohmann::json list = summary(games);
  ASSERT_EQ(list.size(), 400u);
  // The name is 100 × 2 = 200 bytes; the cut at 160 falls after 80 whole characters.
  EXPECT_EQ(list[0]["name"].get<std::string>().size(), 160u);
  EXPECT_EQ(list[0].dump(), R"({"id":"steam:440","name":")" + long_name.substr(0, 160) + R"(","src":"steam","steam":440})");
  // A game without a Steam number has no "steam" member at all, rather than a null.
  EXPECT_EQ(list[1].dump(), R"({"id":"epic:1","name":"n","src":"epic"})");
}

TEST(ValidId, ShapesFromOutside) {
  // The part before the colon must be a known source in lower case. The part after it may be empty
  // or up to 79 characters, and a space, slash, second colon or non-ASCII letter there is refused.
  const std::pair<std::string, bool> cases[] = {
      {"steam:440", true},       {"exe:0123456789ab", true}, {"gog:", true},
      {"epic:Fn-2.x_y", true},   {std::string("exe:") + std::string(79, 'a'), true},
      {std::string("exe:") + std::string(80, 'a'), false},  {"STEAM:440", false},
      {"steam440", false},       {"steam: 440", false},      {"uplay:1", false},
      {":1", false},             {"", false},                {"epic:a:b", false},
      {"epic:\xc3\xa9", false},  {"exe:a/b", false},
  };
  for (const auto& [id, valid] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(valid_id(id), valid);
  }
}

TEST(Owns, ProgramsInsideTheInstallFolder) {
  const auto in = [](std::string dir, std::string_view path) {
    Game game = named("gog:1", "g");
    game.dir = std::move(dir);
    return game.owns(path);
  };
  EXPECT_TRUE(in("C:\\Games\\Witch", "C:\\Games\\Witch\\bin\\witch.exe"));
  EXPECT_TRUE(in("C:\\Games\\Witch\\\\", "c:\\games\\WITCH\\witch.exe"));
  EXPECT_TRUE(in("C:\\Games\\\xc3\x89", "c:\\games\\\xc3\xa9\\x.exe"));
  // "Witcher" begins with the folder's text, so a bare prefix comparison would accept it; a
  // separator has to follow the folder's name.
  EXPECT_FALSE(in("C:\\Games\\Witch", "C:\\Games\\Witcher\\witch.exe"));
  EXPECT_FALSE(in("C:\\Games\\Witch", "C:\\Games\\Witch"));
  EXPECT_FALSE(in("", "\\x.exe"));
  // Trimming the closing backslashes leaves nothing here. Without a check for that, the game would
  // own every path that begins with a backslash.
  EXPECT_FALSE(in("\\\\\\", "\\x.exe"));
}

class CustomList : public ::testing::Test {
 protected:
  std::string program(std::string_view name) {
    const std::string path = os::join_path(temp.utf8(), name);
    EXPECT_TRUE(os::write_file_atomic(path, "MZ"));
    return path;
  }
  std::string list() { return os::read_file(os::join_path(temp.utf8(), "custom_games.txt")).value_or(""); }

  test::TempDir temp;
  // Declared after temp because its initializer reads temp's path; members are built in the order
  // of declaration.
  test::EnvGuard home{"ZEPA_HOME", temp.utf8()};
};

TEST_F(CustomList, RefusesWhatIsNotAProgram) {
  const std::string folder = os::join_path(temp.utf8(), "folder.exe");
  ASSERT_TRUE(os::create_dirs(folder));
  // Each path breaks one condition: a folder despite its ending, no file, nothing before ".exe",
  // another last ending, no ending, and an empty path.
  for (const std::string& path : {folder, os::join_path(temp.utf8(), "missing.exe"), program(".exe"),
                                  program("x.exe.bak"), program("noextension"), std::string()}) {
    SCOPED_TRACE(path);
    const auto added = add_custom(path, "name");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, path + " is not a program");
  }
  EXPECT_EQ(list(), "");
}

TEST_F(CustomList, AddsReplacesAndKeepsOtherLines) {
  const std::string game = program("GAME.EXE");
  ASSERT_TRUE(os::write_file_atomic(os::join_path(temp.utf8(), "custom_games.txt"),
                                    "Old|" + game + "\r\n\n   \nno bar line\nOther| /elsewhere/x.exe \n"));
  // A blank name falls back to the file's name without its ending. The old line for this path goes
  // despite its carriage return, blank lines go too, and the rest stays byte for byte, with the
  // new entry last.
  EXPECT_EQ(add_custom(game, "  ").value_or("?"), "GAME");
  EXPECT_EQ(list(), "no bar line\nOther| /elsewhere/x.exe \nGAME|" + game + "\n");

  // Another letter case of the same path replaces the line; "|" never reaches the file.
  std::string other_case = game;
  // "GAME.EXE" is eight characters, so only the file name changes case and the folder part stays
  // as it was.
  other_case.replace(other_case.size() - 8, 8, "game.exe");
  ASSERT_TRUE(os::write_file_atomic(os::join_path(temp.utf8(), "custom_games.txt"),
                                    "GAME|" + other_case + "\n"));
  // The caller gets the name back unchanged; only the stored copy has its bar turned into a space,
  // since the bar separates name from path.
  EXPECT_EQ(add_custom(game, "a|b").value_or("?"), "a|b");
  EXPECT_EQ(list(), "a b|" + game + "\n");
  EXPECT_EQ(custom_games().size(), 1u);
}

TEST_F(CustomList, RelativePathsAreStoredAbsolute) {
  const std::string game = program("Rel.exe");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  const auto added = add_custom("Rel.exe", "Rel");
  const auto refused = add_custom("nothing.exe", "");
  // The working folder belongs to the whole process, so it is restored before the assertions,
  // which could leave the test early.
  std::filesystem::current_path(saved);
  ASSERT_TRUE(added);
  const std::string stored = list();
  ASSERT_TRUE(stored.starts_with("Rel|") && stored.ends_with("Rel.exe\n")) << stored;
  // Skips the four characters of "Rel|" and leaves off the newline, hence the size less five.
  const std::string path = stored.substr(4, stored.size() - 5);
  EXPECT_NE(path, "Rel.exe");
  // Making an absolute path absolute changes nothing, so equality shows the stored one already
  // was.
  EXPECT_EQ(os::absolute_path(path), path);
  EXPECT_EQ(os::file_kind(path), os::FileKind::File);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "nothing.exe is not a program");
}

}  // namespace
}  // namespace zepa::games
