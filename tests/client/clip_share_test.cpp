/*
 * Checks wants_clipboard over a table of option flags: sharing is on by default, view_only or
 * no_clipboard turns it off, and an invite route needs trusted as well.
 */
#include "client/clip_share.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

TEST(ClipboardShare, OnlyWhenWantedAndNotJustWatching) {
  struct Case {
    bool view_only, no_clipboard, trusted, invite, wanted;
  };
  // The last two rows differ only in trusted, which shows that an invite blocks sharing until the
  // host is trusted.
  const Case cases[] = {
      {false, false, false, false, true}, {true, false, false, false, false}, {false, true, false, false, false},
      {false, false, false, true, false}, {false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view_only=" << c.view_only << " no_clipboard=" << c.no_clipboard
                                    << " trusted=" << c.trusted << " invite=" << c.invite);
    Options options;
    options.view_only = c.view_only;
    options.no_clipboard = c.no_clipboard;
    options.trusted = c.trusted;
    EXPECT_EQ(wants_clipboard(options, c.invite), c.wanted);
  }
}

}  // namespace
}  // namespace zepa::client
