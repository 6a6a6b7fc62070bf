/*
 * Checks reading environment variables, finding the program's own path, and splitting file names
 * and search paths. The variables are real ones of the test process, set by a guard for the length
 * of a block, so the lookups after a block see them missing.
 */
#include "os/env.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zepa::os {
namespace {

TEST(Environment, SetEmptyAndMissingAreDistinctAndUtf8SurvivesTheSystem) {
  // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so it tests the
  // conversion beyond single units.
  const std::string value = "C:\\Users\\\xd8\xb2\xd9\x8a\xd8\xa8 \xf0\x9f\x8e\xae";
  {
    test::EnvGuard guard("ZEPA_TEST_VALUE", value);
    EXPECT_EQ(get_env("ZEPA_TEST_VALUE"), value);
  }
  EXPECT_EQ(get_env("ZEPA_TEST_VALUE"), std::nullopt);
  {
    test::EnvGuard guard("ZEPA_TEST_VALUE", "");
    EXPECT_EQ(get_env("ZEPA_TEST_VALUE"), "");
  }
}

TEST(Environment, TextValueIsOnlyValidUnicode) {
  {
    test::EnvGuard guard("ZEPA_TEST_VALUE", "B\xc3\xbcro");
    EXPECT_EQ(get_env_text("ZEPA_TEST_VALUE"), "B\xc3\xbcro");
  }
  EXPECT_EQ(get_env_text("ZEPA_TEST_VALUE"), std::nullopt);
  // The byte FF occurs nowhere in valid UTF-8.
  test::EnvGuard guard("ZEPA_TEST_VALUE", "OFFICE\xff");
  // Windows keeps its environment as UTF-16, where such bytes cannot be set at all.
  if (get_env("ZEPA_TEST_VALUE") == "OFFICE\xff") {
    EXPECT_EQ(get_env_text("ZEPA_TEST_VALUE"), std::nullopt);
  }
}

TEST(Environment, ProgramPathNamesTheTestExecutable) {
  const auto path = program_path();
  ASSERT_TRUE(path);
  EXPECT_NE(std::string(file_name(*path)).find("zepa_tests"), std::string::npos) << *path;
}

TEST(Environment, FileNameTakesEitherSeparator) {
  EXPECT_EQ(file_name("C:\\Program Files\\ZEPA\\zepa-setup.exe"), "zepa-setup.exe");
  EXPECT_EQ(file_name("/usr/bin/zepa"), "zepa");
  EXPECT_EQ(file_name("zepa"), "zepa");
  EXPECT_EQ(file_name("dir/"), "");
}

TEST(Environment, SearchPathSplitsByEachPlatformsRules) {
  // Empty parts are dropped under both rules. With ';' quotes protect a separator and are removed;
  // with ':' they are ordinary characters, so the quoted "x:y" is still split.
  const struct {
    std::string_view value;
    char separator;
    std::vector<std::string> folders;
  } cases[] = {
      {"C:\\Windows;;\"C:\\My;Tools\";D:\\x", ';', {"C:\\Windows", "C:\\My;Tools", "D:\\x"}},
      {"/usr/bin::/opt/a b:", ':', {"/usr/bin", "/opt/a b"}},
      {"/q\"x:y\"", ':', {"/q\"x", "y\""}},
      {"", ';', {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(split_folders(c.value, c.separator), c.folders);
  }
}

}  // namespace
}  // namespace zepa::os
