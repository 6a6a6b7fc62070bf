#include "tray/tray.hpp"

#include <gtest/gtest.h>

namespace zepa::tray {
namespace {

TEST(TrayText, CopyIntoCutsAtTheBufferAndNeverSplitsAPair) {
  struct Case {
    std::string text;
    std::u16string kept;
  };
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"abcd", u"abc"},
      {"a\U0001F3AE", u"a\U0001F3AE"},   // the pair fills the last two units
      {"ab\U0001F3AE", u"ab"},           // only its first half would fit
      {"\u0634\u063a\u0651\u0627\u0644", u"\u0634\u063a\u0651"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    copy_into(buffer, c.text);
    EXPECT_EQ(std::u16string(buffer), c.kept);
  }
  EXPECT_EQ(fitting(std::string(300, 'x'), 128).size(), 127u);
  EXPECT_EQ(fitting("abc", 0), u"");
}

}  // namespace
}  // namespace zepa::tray
