/*
 * Checks wants_microphone over a table of option flags: the microphone stays off unless mic is
 * set, view_only blocks it, and an invite route needs trusted as well.
 */
#include "client/mic.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

TEST(Microphone, RunsOnlyWhenAskedForAndNotJustWatching) {
  struct Case {
    bool mic, view_only, trusted, invite, wanted;
  };
  // The last row differs from the one before only in view_only, so even a trusted host gets no
  // microphone then.
  const Case cases[] = {
      {true, false, false, false, true},  {false, false, false, false, false}, {true, true, false, false, false},
      {true, false, false, true, false},  {true, false, true, true, true},     {true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mic=" << c.mic << " view_only=" << c.view_only << " trusted=" << c.trusted
                                    << " invite=" << c.invite);
    Options options;
    options.mic = c.mic;
    options.view_only = c.view_only;
    options.trusted = c.trusted;
    EXPECT_EQ(wants_microphone(options, c.invite), c.wanted);
  }
}

}  // namespace
}  // namespace zepa::client
