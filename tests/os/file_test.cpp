/*
 * Checks the file and path functions against a real temporary folder, with names outside ASCII
 * wherever the system's own encoding could matter. Most tests write through the functions, then
 * read or list the folder to see both the result and that no temporary file stayed behind.
 * Failures are judged by their kind, such as not found or already exists. The path functions at
 * the end work on text alone and touch no file.
 */
#include "os/file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "os/file_internal.hpp"
#include "support/temp_dir.hpp"

namespace zepa::os {
namespace {

// Names with Arabic, accented and CJK letters: on Windows they only survive through UTF-16.
constexpr std::string_view FOLDER = "\xd9\x85\xd9\x84\xd9\x81-caf\xc3\xa9";
constexpr std::string_view NAME = "\xe8\xa8\xad\xe5\xae\x9a.txt";

// Going through u8string makes the standard library read the bytes as UTF-8. A plain std::string
// would be taken in the system's narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path native(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(File, WritesReadsListsAndRemovesUnderNonAsciiNames) {
  test::TempDir temp;
  const std::string folder = join_path(join_path(temp.utf8(), FOLDER), "inner");
  ASSERT_TRUE(create_dirs(folder));
  const std::string path = join_path(folder, NAME);

  ASSERT_TRUE(write_file_atomic(path, "first\n"));
  // The length is given because the text holds a zero byte, where a plain literal would end: 6 + 1
  // + 5 = 12. The write also replaces the first content completely.
  ASSERT_TRUE(write_file_atomic(path, std::string("second\0line\n", 12)));
  EXPECT_TRUE(std::filesystem::is_regular_file(native(path)));
  const auto read = read_file(path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, std::string("second\0line\n", 12));

  // The temporary file of each write is gone.
  const auto names = list_dir(folder);
  ASSERT_TRUE(names) << names.error().message;
  // Listing gives bare names without the folder.
  EXPECT_EQ(*names, std::vector<std::string>{std::string(NAME)});
  const auto parent = list_dir(join_path(temp.utf8(), FOLDER));
  ASSERT_TRUE(parent);
  EXPECT_EQ(*parent, std::vector<std::string>{"inner"});

  ASSERT_TRUE(remove_file(path));
  const auto gone = read_file(path);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(not_found(gone.error()));
  // Removing a file that is not there is an error, not a silent success.
  EXPECT_FALSE(remove_file(path));
  ASSERT_TRUE(list_dir(folder));
  EXPECT_TRUE(list_dir(folder)->empty());
}

TEST(File, WritesRemoveStaleTemporariesOfTheirFileOnly) {
  test::TempDir temp;
  const std::string path = join_path(temp.utf8(), NAME);
  // A temporary is named after its target, then ".tmp-" and 16 hex digits. Only `stale` has the
  // right target, the right form and the age to be removed: `fresh` is too young, `other` belongs
  // to another file and `unlike` has no hex digits.
  const std::string stale = std::string(NAME) + ".tmp-0123456789abcdef";
  const std::string fresh = std::string(NAME) + ".tmp-fedcba9876543210";
  const std::string other = "other.txt.tmp-0123456789abcdef";
  const std::string unlike = std::string(NAME) + ".tmp-notours";
  for (const std::string& name : {stale, fresh, other, unlike}) {
    // These writes do not sweep one another away, since each is a target of its own here and none
    // has temporaries.
    ASSERT_TRUE(write_file_atomic(join_path(temp.utf8(), name), "partial"));
    // A killed writer's file stops changing; a writer still at work keeps its own fresh.
    if (name != fresh)
      std::filesystem::last_write_time(native(join_path(temp.utf8(), name)),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ASSERT_TRUE(write_file_atomic(path, "whole"));
  auto names = list_dir(temp.utf8());
  ASSERT_TRUE(names);
  // Both sides are sorted, so the test does not depend on the order in which the system lists a
  // folder.
  std::sort(names->begin(), names->end());
  std::vector<std::string> expected{std::string(NAME), fresh, unlike, other};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*names, expected);
}

TEST(File, EmptyFileRoundTrips) {
  test::TempDir temp;
  const std::string path = join_path(temp.utf8(), "empty");
  ASSERT_TRUE(write_file_atomic(path, ""));
  const auto read = read_file(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "");
}

TEST(File, WriteFileNewLeavesAnExistingFileAlone) {
  test::TempDir temp;
  const std::string path = join_path(temp.utf8(), NAME);
  ASSERT_TRUE(write_file_new(path, "mine"));
  const Status second = write_file_new(path, "theirs");
  ASSERT_FALSE(second);
  // The caller can tell a file that is already there from other failures, and so knows that
  // another writer came first.
  EXPECT_TRUE(already_exists(second.error())) << second.error().message;
  EXPECT_EQ(read_file(path).value_or(""), "mine");
  // The refused write leaves no temporary file either.
  EXPECT_EQ(list_dir(temp.utf8())->size(), 1u);
}

TEST(File, RenameReplacesTheTarget) {
  test::TempDir temp;
  const std::string from = join_path(temp.utf8(), "from");
  const std::string to = join_path(temp.utf8(), NAME);
  ASSERT_TRUE(write_file_atomic(from, "new"));
  ASSERT_TRUE(write_file_atomic(to, "old"));
  ASSERT_TRUE(rename_file(from, to));
  EXPECT_EQ(read_file(to).value_or(""), "new");
  // After the rename the old name is gone, so the content exists only under the new one.
  EXPECT_TRUE(not_found(read_file(from).error()));
}

TEST(File, CopyReplacesTheTargetAndKeepsTheSource) {
  test::TempDir temp;
  const std::string from = join_path(temp.utf8(), NAME);
  const std::string to = join_path(temp.utf8(), "to");
  ASSERT_TRUE(write_file_atomic(from, std::string("new\0bytes", 9)));
  // Longer than the 9 bytes copied over it, so a copy that did not cut the target would leave a
  // tail that the comparison finds.
  ASSERT_TRUE(write_file_atomic(to, "older and longer"));
  ASSERT_TRUE(copy_file(from, to));
  EXPECT_EQ(read_file(to).value_or(""), std::string("new\0bytes", 9));
  EXPECT_EQ(read_file(from).value_or(""), std::string("new\0bytes", 9));
  const auto missing = copy_file(join_path(temp.utf8(), "missing"), to);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(not_found(missing.error()));
}

TEST(File, CanonicalPathsNameOnePlaceOneWay) {
  test::TempDir temp;
  const std::string folder = join_path(temp.utf8(), FOLDER);
  ASSERT_TRUE(create_dirs(join_path(folder, "sub")));
  ASSERT_TRUE(write_file_atomic(join_path(folder, NAME), "x"));
  const auto direct = canonical_path(join_path(folder, NAME));
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->ends_with(NAME)) << *direct;
  // The way through "sub" and back out gives the same text as the direct path, so canonical paths
  // can be compared as strings.
  EXPECT_EQ(canonical_path(join_path(join_path(join_path(folder, "sub"), ".."), NAME)), direct);
  // Only something that exists has a canonical or short path; a missing file gives nothing instead
  // of a guess.
  EXPECT_EQ(canonical_path(join_path(folder, "missing")), std::nullopt);
  EXPECT_EQ(short_path(join_path(folder, "missing")), std::nullopt);
  std::error_code error;
  // Creating links can be refused, as on Windows without the privilege for it. The error_code form
  // reports that without throwing, and the link check is then left out.
  std::filesystem::create_directory_symlink(native(folder), native(join_path(temp.utf8(), "link")), error);
  if (!error) {
    EXPECT_EQ(canonical_path(join_path(join_path(temp.utf8(), "link"), NAME)), direct);
  }
}

TEST(File, FailuresSayWhatHappened) {
  test::TempDir temp;
  const std::string file = join_path(temp.utf8(), "plain");
  ASSERT_TRUE(write_file_atomic(file, "x"));

  // A folder exists already: fine; a file in the way of a folder: an error.
  EXPECT_TRUE(create_dirs(temp.utf8()));
  // The name exists but is no folder, so success here would mislead a caller about to write below
  // it.
  EXPECT_FALSE(create_dirs(file));
  EXPECT_FALSE(create_dirs(join_path(file, "below")));

  // A missing file, or one below a missing folder, is "not found"; a folder is not a file.
  EXPECT_TRUE(not_found(read_file(join_path(temp.utf8(), "missing")).error()));
  EXPECT_TRUE(not_found(read_file(join_path(join_path(temp.utf8(), "no"), "file")).error()));
  const auto folder = read_file(temp.utf8());
  ASSERT_FALSE(folder);
  // Reading a folder must not look like a missing file, or a caller might take it as leave to
  // create one. The system's code is kept in the error.
  EXPECT_FALSE(not_found(folder.error()));
  EXPECT_NE(folder.error().code, 0);

  // A write into a missing folder fails and leaves nothing behind.
  const Status lost = write_file_atomic(join_path(join_path(temp.utf8(), "no"), "file"), "x");
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().message.find("cannot create"), std::string::npos) << lost.error().message;
  // The folder is still missing, so the failed write did not create it on the way.
  EXPECT_FALSE(list_dir(join_path(temp.utf8(), "no")));
}

TEST(File, KindsAndAbsolutePaths) {
  test::TempDir temp;
  const std::string file = join_path(temp.utf8(), std::string(NAME));
  ASSERT_TRUE(write_file_atomic(file, "x"));
  EXPECT_EQ(file_kind(file), FileKind::File);
  EXPECT_EQ(file_kind(temp.utf8()), FileKind::Folder);
  EXPECT_EQ(file_kind(join_path(temp.utf8(), "missing")), FileKind::Missing);
  EXPECT_EQ(file_kind(""), FileKind::Missing);

  // A path that is already absolute comes back unchanged, and an empty one stays empty instead of
  // becoming the current folder.
  EXPECT_EQ(absolute_path(file), file);
  EXPECT_EQ(absolute_path(""), "");
  EXPECT_EQ(native(absolute_path("game.exe")), std::filesystem::current_path() / "game.exe");
}

TEST(File, WindowsPathsThatNeedNoCurrentFolder) {
  // Qualified means a drive with a separator after it, or two leading separators, of either kind.
  // "C:x" still depends on the current folder of drive C, and "\x" on the current drive.
  const std::pair<std::string_view, bool> cases[] = {
      {"C:\\x", true},   {"c:/x", true},  {"\\\\server\\x", true}, {"//server/x", true}, {"C:x", false},
      {"\\x", false},   {"x.exe", false}, {"C:", false},             {"", false},
  };
  for (const auto& [path, qualified] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(windows_fully_qualified(path), qualified);
  }
}

TEST(File, PathPieces) {
  struct Case {
    std::string_view folder, name, joined;
  };
  // A folder that ends in a separator gets no second one, and an empty folder gives the name
  // alone. Otherwise the separator is a backslash when the folder has only backslashes, and a
  // slash when it has slashes, both kinds or none.
  const Case joins[] = {
      {"a", "b", "a/b"},         {"a/", "b", "a/b"},         {"C:\\Users\\x", "ZEPA", "C:\\Users\\x\\ZEPA"},
      {"C:\\", "b", "C:\\b"},    {"", "b", "b"},             {"C:/x\\y", "b", "C:/x\\y/b"},
      {".", "ZEPA", "./ZEPA"},
  };
  for (const Case& c : joins) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(join_path(c.folder, c.name), c.joined);
  }
  struct Parent {
    std::string_view path, parent;
  };
  // A separator at the end is ignored, so "a/b/" has the parent "a", and a doubled one is dropped
  // whole. A root keeps its separator: "C:\a" gives "C:\", because "C:" alone would mean the
  // current folder of that drive.
  const Parent parents[] = {
      {"a/b/c", "a/b"}, {"a/b/", "a"},   {"a", ""},         {"/a", "/"},           {"C:\\a\\b", "C:\\a"},
      {"C:\\a", "C:\\"}, {"a//b", "a"}, {"", ""},          {"\\\\server\\share", "\\\\server"},
  };
  for (const Parent& p : parents) {
    SCOPED_TRACE(p.path);
    EXPECT_EQ(parent_folder(p.path), p.parent);
  }
}

}  // namespace
}  // namespace zepa::os
