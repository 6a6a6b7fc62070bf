/*
 * Checks the simulated packet loss: a text of the form percent:from:until is parsed, and the
 * result then decides packet by packet what to drop at a given time in seconds. Text that does not
 * yield exactly three numbers gives no loss object at all.
 */
#include "client/receive/simulated_loss.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

TEST(SimulatedLoss, ParsesExactlyThreeNumbers) {
  struct Case {
    const char* value;
    bool on;
    std::uint32_t percent;
    double from, until;
  } cases[] = {
      {"30:5:10", true, 30, 5, 10},
      {"30:5", false, 0, 0, 0},
      {"12.9:0.5:+2e1", true, 12, 0.5, 20},
      {"-4:0:10", true, 0, 0, 10},
      {"x:30:y:5:10", true, 30, 5, 10},  // parts that are not numbers do not count
      {"30:5:10:11", false, 0, 0, 0},
      {"30 :5:10", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"30:5:10:\xff", false, 0, 0, 0},  // not valid text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto loss = SimulatedLoss::parse(c.value);
    ASSERT_EQ(loss.has_value(), c.on);
    if (!loss) continue;
    EXPECT_EQ(loss->percent(), c.percent);
    EXPECT_DOUBLE_EQ(loss->from_s(), c.from);
    EXPECT_DOUBLE_EQ(loss->until_s(), c.until);
  }
}

TEST(SimulatedLoss, DropsAboutThePercentInsideTheWindow) {
  auto loss = SimulatedLoss::parse("30:5:10");
  ASSERT_TRUE(loss);
  int dropped = 0;
  for (int i = 0; i < 10000; ++i) dropped += loss->drop(7.0);
  // The spread for 10000 draws at 30 percent is about 46, so 200 leaves over four times that.
  EXPECT_NEAR(dropped, 3000, 200);
  // The end is exclusive: at 10.0 nothing is dropped any more.
  for (double t : {0.0, 4.99, 10.0, 60.0}) {
    SCOPED_TRACE(t);
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(loss->drop(t));
  }
  // The generator's first values are fixed by its seed: same sequence on every run.
  auto a = SimulatedLoss::parse("50:0:1"), b = SimulatedLoss::parse("50:0:1");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a->drop(0.5), b->drop(0.5));
}

}  // namespace
}  // namespace zepa::client
