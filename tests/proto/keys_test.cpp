/*
 * Saves and loads maps from a numeric id to a 32-byte key, kept as text files with one "id hex"
 * pair per line under ZEPA_HOME. The file tests go through save_keys and load_keys, while the
 * parser tests feed text straight to parse_keys. Damage is contained throughout: a bad line costs
 * only itself, and a file that cannot be read is moved aside before a new one takes its name.
 */
#include "proto/keys.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::proto {
namespace {

// Bytes count up from first and wrap past 0xff: from 0xf0, the byte at index 16 is 0x00.
std::array<std::uint8_t, 32> key_of(std::uint8_t first) {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

const std::string HEX_AB = std::string(64, 'A').replace(0, 2, "Ab");  // one byte 0xab, then 0xaa

class KeyFiles : public ::testing::Test {
 protected:
  std::string path(std::string_view name) const { return os::join_path(home_.utf8(), name); }

  // Must stay above guard_, which takes its value from this folder when it is constructed.
  test::TempDir home_;
  test::EnvGuard guard_{"ZEPA_HOME", home_.utf8()};
};

TEST_F(KeyFiles, RoundTripInLowerCase) {
  // Covers both ends of the id range, 0 and the largest 64-bit value.
  const KeyMap keys = {{0, key_of(0)}, {18446744073709551615u, key_of(0xf0)}, {42, key_of(7)}};
  save_keys("hosts.txt", keys);
  EXPECT_EQ(load_keys("hosts.txt"), keys);
  EXPECT_EQ(load_keys("paired.txt"), KeyMap{});

  ASSERT_TRUE(os::write_file_atomic(path("paired.txt"), "42 " + HEX_AB + "\n"));
  const KeyMap loaded = load_keys("paired.txt");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.at(42)[0], 0xab);
  EXPECT_EQ(loaded.at(42)[31], 0xaa);
  save_keys("paired.txt", loaded);
  // Upper-case digits are accepted on reading but written back in lower case.
  EXPECT_EQ(os::read_file(path("paired.txt")).value_or(""), "42 ab" + std::string(62, 'a') + "\n");
}

TEST_F(KeyFiles, EmptyMapWritesAnEmptyFile) {
  // The file starts with an entry, so an empty map has to replace it rather than skip the write.
  ASSERT_TRUE(os::write_file_atomic(path("paired.txt"), "1 " + std::string(64, '0') + "\n"));
  save_keys("paired.txt", {});
  EXPECT_EQ(os::read_file(path("paired.txt")).value_or("(missing)"), "");
  EXPECT_TRUE(load_keys("paired.txt").empty());
}

TEST_F(KeyFiles, AStrayByteCostsOnlyItsLine) {
  const std::string zeros(64, '0');
  // The first stray byte is a line of its own, the second makes the key of id 2 invalid. Ids 1 and
  // 3 must survive.
  const std::string damaged = "1 " + zeros + "\n\xff\n2 " + zeros + "\xff\n3 " + zeros + "\n";
  ASSERT_TRUE(os::write_file_atomic(path("paired.txt"), damaged));
  const KeyMap loaded = load_keys("paired.txt");
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.count(1) + loaded.count(3), 2u);
  // The next pairing keeps them.
  KeyMap changed = loaded;
  changed[4] = key_of(4);
  save_keys("paired.txt", changed);
  EXPECT_EQ(load_keys("paired.txt").size(), 3u);
}

TEST_F(KeyFiles, AFileThatCannotBeReadIsMovedAsideNotOverwritten) {
  // A folder under the file's name opens but cannot be read as a file on either system.
  std::filesystem::create_directory(home_.path() / "paired.txt");
  // Marks the folder, so that it can be recognised after the move.
  std::ofstream(home_.path() / "paired.txt" / "kept") << "x";
  EXPECT_TRUE(load_keys("paired.txt").empty());
  save_keys("paired.txt", {{4, key_of(4)}});
  EXPECT_EQ(load_keys("paired.txt").size(), 1u);
  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(home_.path()))
    if (entry.path().filename().string().starts_with("paired.txt.unreadable-")) aside.push_back(entry.path().string());
  // Loading and saving together must move it aside exactly once.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(aside[0]) / "kept"));
}

TEST(ParseKeys, SkipsMalformedLinesAndKeepsTheRest) {
  const std::string zeros(64, '0');
  struct Case {
    const char* name;
    std::string line;
  };
  // Each bad line is parsed between two good ones. The overflowing id is one above the largest
  // 64-bit value.
  const Case bad[] = {
      {"63 digits", "5 " + std::string(63, '0')},
      {"65 digits", "5 " + std::string(65, '0')},
      {"not hex", "5 " + std::string(63, '0') + "g"},
      {"negative id", "-5 " + zeros},
      {"word id", "five " + zeros},
      {"overflowing id", "18446744073709551616 " + zeros},
      {"no blank", "5" + zeros},
      {"two blanks", "5  " + zeros},
      {"tab instead of blank", "5\t" + zeros},
      {"empty", ""},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    const KeyMap keys = parse_keys("1 " + zeros + "\n" + c.line + "\n2 " + zeros + "\n");
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.count(5), 0u);
  }
}

TEST(ParseKeys, TrimsLinesAndLetsTheLaterLineWin) {
  const std::string ones(64, '1'), twos(64, '2');
  // Outer blanks, the carriage return and a plus sign are tolerated, and the last line needs no
  // line feed. Id 7 appears twice and keeps the second key.
  const KeyMap keys = parse_keys("  +7 " + ones + "  \r\n7 " + twos + "\r\n9 " + ones);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys.at(7)[0], 0x22);
  EXPECT_EQ(keys.at(9)[0], 0x11);
  EXPECT_EQ(format_keys(keys), "7 " + twos + "\n9 " + ones + "\n");
}

}  // namespace
}  // namespace zepa::proto
