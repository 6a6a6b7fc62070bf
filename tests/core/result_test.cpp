/*
 * Checks that Result and Status keep success and failure apart, even where the value is itself
 * text like the error message.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zepa {
namespace {

// Yields either outcome for one value type, so both branches of Result are checked on strings.
Result<std::string> text_or_failure(bool good) {
  if (!good) return fail("no text", 5);
  return std::string("text");
}

TEST(Result, CarriesValueOrErrorWithoutAmbiguityForStrings) {
  const Result<std::string> good = text_or_failure(true);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, "text");

  const Result<std::string> bad = text_or_failure(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no text");
  EXPECT_EQ(bad.error().code, 5);
  EXPECT_EQ(bad.value_or("other"), "other");
}

TEST(Result, StatusDefaultsToSuccess) {
  Status status;
  EXPECT_TRUE(status);
  status = fail("broken");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "broken");
}

}  // namespace
}  // namespace zepa
