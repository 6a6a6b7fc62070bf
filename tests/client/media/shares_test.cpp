#include <gtest/gtest.h>

#include "client/media/clip_share.hpp"
#include "client/media/mic.hpp"

namespace zepa::client {
namespace {

// What the player shares with the host: never while only watching, through an invite route
// only with a trusted host, and each only when asked for (the clipboard unless turned off).
TEST(PlayerShares, MicrophoneAndClipboardOnlyWhenWantedAndNotJustWatching) {
  struct Case {
    bool mic, no_clipboard, view_only, trusted, invite;
    bool microphone, clipboard;
  };
  const Case cases[] = {
      {true, false, false, false, false, true, true},    {false, false, false, false, false, false, true},
      {true, true, false, false, false, true, false},    {true, false, true, false, false, false, false},
      {true, false, false, false, true, false, false},   {true, false, false, true, true, true, true},
      {true, false, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mic=" << c.mic << " no_clipboard=" << c.no_clipboard << " view_only="
                                    << c.view_only << " trusted=" << c.trusted << " invite=" << c.invite);
    Options options;
    options.mic = c.mic;
    options.no_clipboard = c.no_clipboard;
    options.view_only = c.view_only;
    options.trusted = c.trusted;
    EXPECT_EQ(wants_microphone(options, c.invite), c.microphone);
    EXPECT_EQ(wants_clipboard(options, c.invite), c.clipboard);
  }
}

}  // namespace
}  // namespace zepa::client
