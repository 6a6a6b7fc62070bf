/*
 * Feeds texts to offer() and reads the shared state's offer field, which takes a valid code in its
 * grouped spelling and stays empty for this PC's own code or one already offered. A second test
 * goes through route(), where an explicit request shows a code again after its dismissal.
 */
#include "ui/shell/shell.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "ui/route.hpp"

namespace zepa::ui {
namespace {

constexpr const char* CODE = "ABCDEFGHJKMNPQRSTVWXYZ0123";
constexpr const char* SHOWN = "ZEPA-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-23";
constexpr const char* OWN = "ZEPA-2222-2222-2222-2222-2222-2222-22";

TEST(InviteOffer, EachCodeOnceAndNeverThisPcsOwn) {
  const auto state = std::make_shared<SharedState>();
  state->state.host.link = OWN;
  struct Step {
    const char* offered;
    const char* shown;  // the offer afterwards; it is cleared before each step
  };
  // The steps share one state, so their order counts: the fourth gives nothing because the third
  // already offered that code.
  const Step steps[] = {
      {"not an invite", ""},
      {"zepa-2222 2222-2222-2222-2222-2222-22", ""},  // this PC's own invite
      {CODE, SHOWN},
      {"zepa-abcd-efgh-jkmn-pqrs-tvwx-yz01-23", ""},  // the same code again, written otherwise
      {"ZEPA-ABCD\u2013EFGH JKMN-PQRS-TVWX-YZ0I-23", ""},
      {"ZEPA-BBBB-BBBB-BBBB-BBBB-BBBB-BBBB-BB", "ZEPA-BBBB-BBBB-BBBB-BBBB-BBBB-BBBB-BB"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.offered);
    // Without this an earlier offer would remain and hide that a step gave nothing.
    state->state.offer.clear();
    offer(state, step.offered);
    EXPECT_EQ(state->state.offer, step.shown);
  }
}

TEST(InviteOffer, AskingAgainShowsADismissedCode) {
  test::TempDir dir;
  test::EnvGuard home("ZEPA_HOME", dir.utf8());
  const auto state = std::make_shared<SharedState>();
  offer(state, CODE);
  (void)route(state, "POST", "/api/offer_dismiss", "");
  offer(state, CODE);
  EXPECT_EQ(state->state.offer, "");
  const std::string body = route(state, "POST", "/api/offer", "code=zepa-abcd-efgh-jkmn-pqrs-tvwx-yz01-23").body;
  EXPECT_NE(body.find(std::string("\"offer\":\"") + SHOWN + "\""), std::string::npos) << body;
}

}  // namespace
}  // namespace zepa::ui
