/*
 * Checks how client_token reads, mints and keeps the number stored under the ZEPA_HOME folder. The
 * fixture points that variable at a fresh temporary folder, so the tests cannot disturb each other
 * or a real configuration. The cases go from a readable file, through missing, malformed and
 * unwritable ones, to threads and then processes that race to mint. For the process race, a
 * disabled test acts as the child, and the two sides talk through ready, go and token files in a
 * second folder.
 */
#include "proto/token.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "os/env.hpp"
#include "os/file.hpp"
#include "proto/util.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client {
namespace {

using namespace std::chrono_literals;

class TokenFile : public ::testing::Test {
 protected:
  std::string path() const { return os::join_path(home_.utf8(), "client_token.txt"); }
  std::string read() const { return os::read_file(path()).value_or("(unreadable)"); }

  test::TempDir home_;
  // Must stay below home_: members are initialised in declaration order, and this one needs the
  // folder's path.
  test::EnvGuard guard_{"ZEPA_HOME", home_.utf8()};
};

TEST_F(TokenFile, ReadsATrimmedNumberAndLeavesTheFileAsItIs) {
  const std::string cases[] = {"  12345\r\n", "+12345", "12345"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(os::write_file_atomic(path(), text));
    EXPECT_EQ(client_token(), 12345u);
    // Reading must not rewrite the file, so blanks and the plus sign are still there afterwards.
    EXPECT_EQ(read(), text);
  }
  ASSERT_TRUE(os::write_file_atomic(path(), "0"));
  EXPECT_EQ(client_token(), 0u);  // hand-written even values are kept
}

TEST_F(TokenFile, MintsAnOddTokenWhenMissingOrMalformed) {
  // The long number is 2 to the power 64, one more than a 64-bit token can hold. The last entry is
  // a byte that is not UTF-8 followed by a digit.
  const std::optional<std::string> cases[] = {std::nullopt, "12345x", "", "-1", "18446744073709551616",
                                              "1 2", "\xff" "1"};
  for (const auto& text : cases) {
    SCOPED_TRACE(text.value_or("(missing)"));
    (void)os::remove_file(path());
    if (text) {
      ASSERT_TRUE(os::write_file_atomic(path(), *text));
    }
    const std::uint64_t token = client_token();
    // Minted tokens have the lowest bit set, which tells them from the even values a user may have
    // written by hand.
    EXPECT_EQ(token & 1, 1u);
    EXPECT_EQ(read(), std::to_string(token));  // decimal, no line feed
    // The second call must find the stored number and not mint again.
    EXPECT_EQ(client_token(), token);
    EXPECT_EQ(os::list_dir(home_.utf8())->size(), 1u) << "no temporary or set-aside file is left";
  }
}

TEST_F(TokenFile, StaysStableWhenTheFileCannotBeReadOrWritten) {
  // A folder where the file should be: it exists but cannot be read, and must not be replaced.
  ASSERT_TRUE(os::create_dirs(path()));
  const std::uint64_t unreadable = client_token();
  EXPECT_EQ(unreadable & 1, 1u);
  // The file cannot supply the number here, so repeated calls must agree without its help.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client_token(), unreadable);
  EXPECT_TRUE(os::list_dir(path()));

  // A configuration folder that cannot be created: nothing can be written at all.
  ASSERT_TRUE(os::write_file_atomic(os::join_path(home_.utf8(), "file"), "x"));
  // The parent of this path is a regular file, so the folder can be neither found nor created.
  test::EnvGuard guard("ZEPA_HOME", os::join_path(os::join_path(home_.utf8(), "file"), "home"));
  const std::uint64_t unwritable = client_token();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client_token(), unwritable);
}

TEST_F(TokenFile, ThreadsOfOneProcessAgree) {
  // Sized before the threads start, because each thread holds a reference to its own element.
  std::vector<std::uint64_t> tokens(8);
  std::vector<std::thread> threads;
  for (auto& token : tokens) threads.emplace_back([&token] { token = client_token(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::uint64_t>(tokens.begin(), tokens.end()).size(), 1u);
  EXPECT_EQ(read(), std::to_string(tokens[0]));
}

// Waits up to `limit` for `done`; false on time-out.
template <class Done>
bool wait_for(Done done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so something already true succeeds whatever the
  // limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::size_t count_prefixed(const std::string& folder, std::string_view prefix) {
  std::size_t count = 0;
  // A folder that cannot be listed counts as having no matches, so a polling caller simply tries
  // again.
  for (const std::string& name : os::list_dir(folder).value_or(std::vector<std::string>{})) {
    if (name.starts_with(prefix)) ++count;
  }
  return count;
}

// The child: says it is ready, waits for the start signal, mints and reports its token.
TEST(DISABLED_TokenChild, Mint) {
  const std::string out = os::get_env("ZEPA_TEST_OUT").value_or("");
  // A random suffix keeps the children's ready and token files apart in the shared folder.
  const std::string me = std::to_string(proto::random_u64());
  ASSERT_TRUE(os::write_file_atomic(os::join_path(out, "ready-" + me), ""));
  ASSERT_TRUE(wait_for([&] { return os::read_file(os::join_path(out, "go")).has_value(); }, 120s));
  const std::uint64_t token = client_token();
  ASSERT_TRUE(os::write_file_atomic(os::join_path(out, "token-" + me), std::to_string(token)));
}

TEST_F(TokenFile, TwoProcessesMintingAtOnceAgree) {
  constexpr std::size_t CHILDREN = 2;
  // The race is run from a missing file, from a malformed one that has to be replaced, and from a
  // missing one again.
  const std::optional<std::string> starts[] = {std::nullopt, "junk", std::nullopt};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.value_or("(missing)"));
    test::TempDir out;
    test::EnvGuard guard("ZEPA_TEST_OUT", out.utf8());
    (void)os::remove_file(path());
    if (start) {
      ASSERT_TRUE(os::write_file_atomic(path(), *start));
    }
    std::vector<std::unique_ptr<test::Child>> children;
    for (std::size_t i = 0; i < CHILDREN; ++i) children.push_back(std::make_unique<test::Child>("DISABLED_TokenChild.Mint"));
    // Destroyed before the children are waited for, also when an assertion ends the round.
    struct Go {
      std::string path;
      ~Go() { (void)os::write_file_atomic(path, ""); }
    } go{os::join_path(out.utf8(), "go")};
    // Waiting for both children first means the go file releases them at nearly the same moment,
    // with process start-up already behind them.
    ASSERT_TRUE(wait_for([&] { return count_prefixed(out.utf8(), "ready-") == CHILDREN; }, 120s));
    ASSERT_TRUE(os::write_file_atomic(go.path, ""));
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);

    std::set<std::string> tokens;
    const auto names = os::list_dir(out.utf8());
    ASSERT_TRUE(names);
    for (const std::string& name : *names) {
      if (name.starts_with("token-")) tokens.insert(os::read_file(os::join_path(out.utf8(), name)).value_or(""));
    }
    // The set below merges equal tokens, so a child that reported nothing would go unnoticed
    // without this count.
    ASSERT_EQ(count_prefixed(out.utf8(), "token-"), CHILDREN);
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens.count(read()), 1u) << "the token in the file is the one both use";
    EXPECT_EQ(os::list_dir(home_.utf8())->size(), 1u);
  }
}

TEST(ParseToken, TrimsAndReadsUnsignedDecimal) {
  // The largest 64-bit value must still be read, with blanks and a plus sign around it.
  EXPECT_EQ(parse_token(" \t+18446744073709551615\n"), 18446744073709551615u);
  EXPECT_EQ(parse_token("12345x"), std::nullopt);
  EXPECT_EQ(parse_token(""), std::nullopt);
}

}  // namespace
}  // namespace zepa::client
