#include "os/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zepa::os {
namespace {

void expect_one_sentence_part(const std::string& text) {
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
  EXPECT_NE(text.back(), ' ') << text;
}

TEST(Errors, CarryCodeAndSingleLineSystemText) {
  const Error error = error_from_code("opening the port", 2);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.message.rfind("opening the port: ", 0), 0u) << error.message;
  EXPECT_NE(error.message.find("(2)"), std::string::npos) << error.message;
  EXPECT_EQ(error.message.find_first_of("\r\n"), std::string::npos) << error.message;
}

TEST(Errors, SystemTextsLoseLineEndsAndTheFinalPeriod) {
  struct Case {
    const char* raw;
    const char* text;
  };
  const Case cases[] = {
      {"The system cannot find the file specified.\r\n", "The system cannot find the file specified"},
      {"Only one usage of each socket address\r\nis normally permitted.\r\n",
       "Only one usage of each socket address is normally permitted"},
      {"Address already in use", "Address already in use"},
      {"Version 1.2 of the interface is missing. \n", "Version 1.2 of the interface is missing"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(sentence_text(c.raw), c.text);
  }
}

// The codes a user meets most (file missing, access denied, a busy port, a reset) and one no
// system knows: each is one line that stands inside a sentence and, when the system has no
// text (Wine has none for Winsock codes), still names the code.
TEST(Errors, EveryCodeGivesOneLineThatNamesWhatFailed) {
  for (const long code : {2L, 5L, 98L, 10048L, 10054L, 0x2345678L}) {
    SCOPED_TRACE(code);
    const std::string text = system_message(code);
    expect_one_sentence_part(text);
    EXPECT_NE(text, "unknown error");
    const Error error = error_from_code("cannot bind UDP port 48503", code);
    EXPECT_EQ(error.message.rfind("cannot bind UDP port 48503: ", 0), 0u) << error.message;
    EXPECT_NE(error.message.find(std::to_string(code)), std::string::npos) << error.message;
    EXPECT_EQ(error.message.find_first_of("\r\n"), std::string::npos) << error.message;
  }
}

TEST(Errors, SystemTextOfAnErrorIsItsCodesTextElseItsMessage) {
  EXPECT_EQ(system_text(Error{"no such host", 0}), "no such host");
  EXPECT_EQ(system_text(error_from_code("cannot bind UDP port 9", 2)), system_message(2));
}

}  // namespace
}  // namespace zepa::os
