/*
 * Checks explain_key with a table of error texts and the key expected for each: a row that equals
 * the whole text comes first, then phrases found anywhere in it in a fixed order, and a text that
 * matches neither gives no key.
 */
#include "ui/native/explain.hpp"

#include <gtest/gtest.h>

namespace zepa::ui::native {
namespace {

TEST(Explain, ExactRowsThenPhrasesInOrderElseNothing) {
  const struct {
    const char* error;
    std::optional<std::string_view> key;
  } cases[] = {
      {"wrong PIN", "eWrongPin"},
      {"Wrong PIN", std::nullopt},  // exact rows are case-sensitive
      {"wrong PIN ", std::nullopt},
      {"that is this PC: play on it from another device", "eSamePc"},
      {"wrong username or password", "eWrongPass"},
      {"account locked", "eLocked"},
      {"locked", "eLocked"},
      {"the ZEPA server did not answer", "eNoAnswer"},
      {"ask for a new email code", "eMailOld"},
      {"the email could not be sent: email is not set up", "eMailDown"},
      // Both an earlier and a later phrase: the earlier row wins.
      {"link is no longer valid, account locked", "eLocked"},
      {"did not answer; email code has expired", "eMailOld"},
      {"the ZEPA server is not reachable right now", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The optionals are compared whole, so an unknown or empty text must give nullopt; an empty
    // key would fail here.
    EXPECT_EQ(explain_key(c.error), c.key);
  }
}

}  // namespace
}  // namespace zepa::ui::native
