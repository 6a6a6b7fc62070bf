#include "os/shell.hpp"

#include <gtest/gtest.h>

namespace zepa::os {
namespace {

TEST(Shell, QuotesOneArgumentAsTheRuntimeSplitsIt) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"C:\\Program Files\\Game\\game.exe", "\"C:\\Program Files\\Game\\game.exe\""},
      {"", "\"\""},
      {"C:\\dir\\", "\"C:\\dir\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"\xd9\x85 \xc3\xa9", "\"\xd9\x85 \xc3\xa9\""},
  };
  for (const auto& [argument, quoted] : cases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(quote_argument(argument), quoted);
  }
}

}  // namespace
}  // namespace zepa::os
