/*
 * Draws the account screen into a recorded JSON frame and checks its hits, drawing operations and
 * texts. A test loads a named state from account.json, may alter its copy, sets choices such as
 * register_account or account_mode on v.app, and then calls account() for one frame. The lists of
 * act and field numbers are compared in drawing order, so moving a control changes the expected
 * result. Positions are computed for the window size given to the View. The tests of key_lines and
 * explain need no drawn screen.
 */
#include "ui/native/account/account.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/native/explain.hpp"
#include "ui/qr/qr.hpp"
#include "ui/native/view_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test_views::acts;
using test_views::document;
using test_views::shows;
using test_views::View;

json account(View& v, const json& state) {
  return v.draw([&](App& app) { account_screen(app, state); });
}

json state_of(const std::string& name) { return document("account.json", name); }

// Changes its own copy, and creates the cloud object or its status if the state lacks them.
json with_status(json state, std::string_view status) {
  state["cloud"]["status"] = status;
  return state;
}

// Act 52 carries the field; other Acts their number alone is enough here.
std::vector<int> fields_of(const json& frame) {
  std::vector<int> out;
  for (const json& hit : frame["hits"])
    if (hit["act"] == 52) out.push_back(hit["field"].get<int>());
  return out;
}

// Finds the first match or gives null. The pointer leads into the frame, so it must not be used
// after the frame is reassigned or gone.
const json* hit_with(const json& frame, int act) {
  for (const json& hit : frame["hits"])
    if (hit["act"] == act) return &hit;
  return nullptr;
}

// A status that matches no known word, such as On with a capital or an empty one, falls back to
// the sign-in form. Act 52 appears twice there, once for each text field.
TEST(AccountScreen, EachStatusChoosesItsPageInBothLanguages) {
  const struct {
    const char* status;
    const char* paragraph;  // the one paragraph drawn, or null for the sign-in form
  } cases[] = {
      {"offline", "cloudDown"}, {"off", "cloudDown"}, {"connecting", "cloudConnecting"},
      {"signed-out", nullptr},  {"On", nullptr},      {"", nullptr},
  };
  for (const bool arabic : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.status) + (arabic ? " ar" : " en"));
      View v(arabic, 960, 640);
      const json frame = account(v, with_status(state_of("signed_out"), c.status));
      EXPECT_TRUE(shows(frame, v.app.t("account")));
      if (c.paragraph) {
        EXPECT_TRUE(shows(frame, v.app.t(c.paragraph)));
        EXPECT_TRUE(frame["hits"].empty());
      } else {
        EXPECT_EQ(acts(frame), (std::vector<int>{52, 52, 15, 16, 26, 31}));
        EXPECT_EQ(fields_of(frame), (std::vector<int>{2, 3}));
      }
    }
  }
  View v(false, 960, 640);
  EXPECT_EQ(acts(account(v, json::object())), (std::vector<int>{52, 52, 15, 16, 26, 31}));  // no cloud at all
}

// Creating an account takes precedence over recovery: field 13 is added, field 4 stays hidden and
// so does act 26. The recovery flag is left set, so field 4 appears as soon as register_account is
// off again.
TEST(AccountScreen, SignInFormModes) {
  View v(false, 960, 640);
  v.app.register_account = true;
  v.app.recovery = true;  // no recovery field while creating an account
  json frame = account(v, state_of("signed_out"));
  EXPECT_EQ(fields_of(frame), (std::vector<int>{2, 13, 3}));
  EXPECT_EQ((*hit_with(frame, 15))["register_account"], true);
  // The switch carries the mode it leads to, not the current one: 0 while creating an account, 1
  // while signing in.
  EXPECT_EQ((*hit_with(frame, 16))["register_form"], 0);
  EXPECT_TRUE(shows(frame, v.app.t("username")));
  EXPECT_FALSE(hit_with(frame, 26));
  v.app.register_account = false;
  frame = account(v, state_of("signed_out"));
  EXPECT_EQ(fields_of(frame), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ((*hit_with(frame, 16))["register_form"], 1);
  // The quiet links: the forgotten password at the start edge, the recovery code at the end.
  const json& recovery = *hit_with(frame, 31);
  // The column starts at 250 and is 460 wide, which centres it in 960, so its end edge is at 710.
  EXPECT_FLOAT_EQ(recovery["r"][0].get<float>() + recovery["r"][2].get<float>(), 250 + 460);
}

// With neither way to confirm allowed, only cancel (41) is left. With both, the field and act 40
// come before it.
TEST(AccountScreen, AwaitingDrawsWhatTheFlagsAllow) {
  View v(false, 960, 640);
  json frame = account(v, state_of("awaiting_none"));
  EXPECT_EQ(acts(frame), (std::vector<int>{41}));
  EXPECT_TRUE(shows(frame, v.app.t("eLocked")));  // "account locked"
  // Below the error paragraph (one line in the recorder's measure: 12.5 x 1.4) and 10 more.
  EXPECT_EQ((*hit_with(frame, 41))["r"],
            json::array({250, 142 + 12.5f * 1.4f + 10, v.app.measure(v.app.t("cancel"), 13, 700) + 26, 34}));

  frame = account(v, state_of("awaiting_both"));
  EXPECT_EQ(acts(frame), (std::vector<int>{52, 40, 41}));
  EXPECT_EQ((*hit_with(frame, 40))["action"], "login");
  EXPECT_TRUE(shows(frame, v.app.t("awaiting")));
  EXPECT_TRUE(shows(frame, v.app.t("totpOr")));

  frame = account(v, state_of("awaiting_code"));
  EXPECT_TRUE(shows(frame, v.app.t("totpOnly")));
  EXPECT_TRUE(shows(frame, "Wrong PIN"));  // matches no row: shown as it stands
  // Works out at about 188.4. The comparison is exact, so the factor is a float: the same sum in
  // double need not be equal.
  EXPECT_EQ(hit_with(frame, 52)->at("r")[1], 142 + 13 * 1.4f * 2 + 10);  // two lines of prompt
}

// While signed out, a pending reset takes the place of the whole form. While signed in, the verify
// controls join the page, and act 32 is still there.
TEST(AccountScreen, PendingMailReplacesTheFormOrOnlyTheEmailLine) {
  View v(true, 960, 640);
  json frame = account(v, state_of("mail_reset"));
  EXPECT_EQ(acts(frame), (std::vector<int>{52, 52, 27, 29, 28}));
  EXPECT_EQ(fields_of(frame), (std::vector<int>{12, 3}));
  EXPECT_TRUE(shows(frame, v.app.t("mailSentReset")));
  EXPECT_TRUE(shows(frame, v.app.t("eWrongMail")));
  // An address is drawn left to right even on the Arabic page.
  EXPECT_EQ(test_views::op_of(frame, "a@example.org")["format"]["rtl"], false);
  // Mirrored: the verify button holds the start edge, which is the right in Arabic.
  const json& verify = *hit_with(frame, 27);
  EXPECT_FLOAT_EQ(verify["r"][0].get<float>() + verify["r"][2].get<float>(), 960 - 250);

  frame = account(v, state_of("signed_in_mail"));
  EXPECT_TRUE(hit_with(frame, 32));  // still the signed-in page
  EXPECT_TRUE(hit_with(frame, 27));
  EXPECT_TRUE(shows(frame, v.app.t("mailSent")));
  EXPECT_TRUE(shows(frame, v.app.t("totpOn")));
}

TEST(AccountScreen, SignedInPageDevicesAndAvatar) {
  View v(false, 960, 640);
  const json frame = account(v, state_of("signed_in"));
  EXPECT_EQ(acts(frame), (std::vector<int>{32, 38, 17, 40, 33}));
  const json& connect = *hit_with(frame, 38);
  EXPECT_EQ(connect["user"], "\u00e9lise");
  EXPECT_EQ(connect["device"], "22");
  // The second row starts at 280, one step of 50 below the first. The button is 30 high in a row
  // of 44, hence 7 above and below it; it begins at 614 and ends at 704, 6 before the column's
  // edge.
  EXPECT_EQ(connect["r"], json::array({250 + 460 - 96, 280 + 7, 90, 30}));
  EXPECT_EQ((*hit_with(frame, 17))["device"], "22");
  EXPECT_EQ((*hit_with(frame, 40))["action"], "setup");
  const json letter = test_views::op_of(frame, "\u00c9");
  ASSERT_FALSE(letter.is_null());
  EXPECT_EQ(letter["r"], json::array({250, 142, 44, 44}));
  EXPECT_TRUE(shows(frame, v.app.t("thisDevice") + " \u00b7 " + v.app.t("trusted")));
  EXPECT_TRUE(shows(frame, "elise@example.org  \u2713"));
}

TEST(AccountScreen, DeviceListStopsBeforeARowPastTheBottom) {
  json state = state_of("signed_in");
  json& devices = state["cloud"]["view"]["devices"];
  for (int i = 0; i < 10; ++i)
    devices.push_back({{"id", std::to_string(100 + i)}, {"name", "PC" + std::to_string(i)}, {"online", true}});
  // Rows from 230 every 50, each 44 high, ending by H - 40: the seventh ends at 574 = 614 - 40.
  // The first row is this PC, without a connect button.
  const struct {
    float height;
    int connects;
  } cases[] = {{640, 6}, {614, 6}, {613, 5}};
  // At 640 the rows must end by 600: the seventh ends at 574, but an eighth would end at 624. At
  // 613 the bound is 573, so the seventh is dropped too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    View v(false, 960, c.height);
    const json frame = account(v, state);
    int rows = 0;
    for (const json& hit : frame["hits"]) rows += hit["act"] == 38;
    EXPECT_EQ(rows, c.connects);
  }
}

TEST(AccountScreen, AuthenticatorSetUpShowsTheCodeAndTheKeyInTwoLines) {
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 960, 640);
    const json frame = account(v, state_of("totp_setup"));
    int key_lines = 0;
    // The two halves of this key are equal, so both lines read the same; they are counted because
    // finding the text once would not prove the second line.
    for (const auto& text : test_views::texts(frame)) key_lines += text == "JBSW Y3DP EHPK 3PXP";
    EXPECT_EQ(key_lines, 2);
    EXPECT_TRUE(shows(frame, "7"));  // a digit is its own avatar letter
    EXPECT_TRUE(shows(frame, v.app.t("eWrongCode")));
    EXPECT_EQ(fields_of(frame), (std::vector<int>{13, 12}));  // no address yet: the add-email field
    // At offset 0 the frame is the Part's: with two devices Confirm lies below a 640 window.
    const json& confirm = *hit_with(frame, 40);
    EXPECT_EQ(confirm["action"], "confirm");
    EXPECT_GT(confirm["r"][1].get<float>(), 640);
  }
}

// The first line takes 16 characters in groups of four and the second takes what is left. A key of
// 16 leaves it empty, and one of 30 ends it with a group of two.
TEST(AccountScreen, KeyLinesAreFourGroupsThenTheRest) {
  EXPECT_EQ(key_lines("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").first, "ABCD EFGH IJKL MNOP");
  EXPECT_EQ(key_lines("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").second, "QRST UVWX YZ23 4567");
  EXPECT_EQ(key_lines("ABCDEFGHIJKLMNOP").first, "ABCD EFGH IJKL MNOP");
  EXPECT_EQ(key_lines("ABCDEFGHIJKLMNOP").second, "");
  EXPECT_EQ(key_lines("ABCDEFGHIJKLMNOPQRSTUVWXYZ2345").second, "QRST UVWX YZ23 45");
}

// The lists are compared exactly, and subtracting the square's corner leaves small float errors
// that differ between the mirrored and the plain page. Two decimals remove them.
float round(float value) { return std::round(value * 100) / 100; }

// The dark modules as squares relative to the white square, on screen, to 0.01.
std::vector<json> modules(const json& frame) {
  std::vector<json> out;
  float x = 0, y = 0;
  for (const json& op : frame["ops"]) {
    if (op["op"] != "fill") continue;
    // The corner is picked up on the way, so the white square has to be drawn before its modules;
    // each later white fill moves the corner.
    if (op["colour"] == "FFFFFF") x = op["r"][0].get<float>(), y = op["r"][1].get<float>();
    if (op["colour"] == "000000")
      out.push_back(json::array({round(op["r"][0].get<float>() - x), round(op["r"][1].get<float>() - y),
                                 round(op["r"][2].get<float>())}));
  }
  return out;
}

// Mirroring moves the white square, but the modules inside it must keep their places, since a
// mirrored pattern would be a different code.
TEST(AccountScreen, QrCodeIsNeverMirroredOnlyItsSquare) {
  View en(false, 960, 640), ar(true, 960, 640);
  const json english = account(en, state_of("totp_setup")), arabic = account(ar, state_of("totp_setup"));
  EXPECT_EQ(test_views::op_of(english, "JBSW Y3DP EHPK 3PXP")["r"][0], 250 + 184);
  const auto left = modules(english), right = modules(arabic);
  // Two empty lists would compare as equal, and front() below needs an element.
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left, right);
  // Each module 148 / n wide, drawn 0.4 larger, from 10 inside the square; the top-left finder
  // starts the code.
  const auto matrix = ui::qr::encode(state_of("totp_setup")["cloud"]["totp_setup"]["uri"].get<std::string>());
  ASSERT_TRUE(matrix);
  // For a code of 25 modules a side, for example, each would be 148 / 25 + 0.4 = 6.32 wide.
  EXPECT_EQ(left.front(), json::array({10, 10, round(148.0f / static_cast<float>(matrix->size) + 0.4f)}));

  json state = state_of("totp_setup");
  // 3000 bytes are more than the largest QR code can hold, so no module is drawn while the rest of
  // the page stays.
  state["cloud"]["totp_setup"]["uri"] = std::string(3000, 'a');
  const json empty = account(en, state);
  EXPECT_TRUE(modules(empty).empty());
  EXPECT_TRUE(shows(empty, "JBSW Y3DP EHPK 3PXP"));  // the key is still there to type
}

// account_mode 1 opens the panel. Field 3 is always asked for there; turning totp on adds fields
// 12 and 14 around it. Act 33 carries the mode it switches to: 0 while the panel is open, 1 while
// it is closed.
TEST(AccountScreen, DeletePanelAsksForTheCodeOnlyWithTheAuthenticatorOn) {
  View v(false, 960, 900);
  v.app.account_mode = 1;
  json frame = account(v, state_of("signed_in"));
  EXPECT_EQ(fields_of(frame), (std::vector<int>{3}));
  EXPECT_TRUE(hit_with(frame, 34));
  EXPECT_EQ((*hit_with(frame, 33))["mode"], 0);
  json state = state_of("signed_in");
  state["cloud"]["view"]["totp"] = true;
  frame = account(v, state);
  EXPECT_EQ(fields_of(frame), (std::vector<int>{12, 3, 14}));
  v.app.account_mode = 0;
  frame = account(v, state);
  EXPECT_EQ((*hit_with(frame, 33))["mode"], 1);
  EXPECT_TRUE(shows(frame, "\xF0\x9F\x9B\xA1  " + v.app.t("privacyNote")));
}

// The text has to match a known one; anything else, such as Wrong PIN, comes back unchanged.
TEST(Explain, KnownTextsAreTranslatedInBothLanguages) {
  for (const bool arabic : {false, true}) {
    View v(arabic, 960, 640);
    EXPECT_EQ(explain(v.app, "wrong password"), v.app.t("eWrongPw"));
    // Guards the check above, which would also hold if the lookup merely gave back its key.
    EXPECT_NE(explain(v.app, "wrong password"), "eWrongPw");
    EXPECT_EQ(explain(v.app, "Wrong PIN"), "Wrong PIN");
  }
  View v(false, 960, 640);
  EXPECT_EQ(explain(v.app, "wrong password"), "Wrong password.");
}

}  // namespace
}  // namespace zepa::ui::native
