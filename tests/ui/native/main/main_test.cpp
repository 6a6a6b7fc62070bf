/*
 * Draws the main screen, or one of its cards in a rectangle the test gives, from JSON state
 * documents and checks the recorded operations, texts and click areas. Click areas are picked by
 * the number of their act, and many expected positions are recomputed from the window size, the
 * margins and the card widths, then mirrored for Arabic. The note line comes from the global NOTE
 * and pushes down what lies under it, so tests that draw the whole screen hold a NoNote.
 */
#include "ui/native/main/main.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "os/env.hpp"
#include "support/temp_dir.hpp"
#include "ui/native/covers/covers.hpp"
#include "ui/native/explain.hpp"
#include "ui/native/main/card.hpp"
#include "ui/native/main/friends.hpp"
#include "ui/native/main/share.hpp"
#include "ui/native/main/stats.hpp"
#include "ui/native/snapshot.hpp"
#include "ui/native/view_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test_views::acts;
using test_views::hits_of;
using test_views::document;
using test_views::op_of;
using test_views::shows;
using test_views::View;

json main_frame(View& v, const json& state) {
  return v.draw([&](App& app) { main_screen(app, state); });
}

int count_ops(const json& frame, const std::string& name) {
  int n = 0;
  for (const json& op : frame["ops"]) n += op["op"] == name;
  return n;
}

// Text and kind change under one lock, so a reader that takes the same lock cannot see a new text
// with the old kind.
void set_note(std::string text, Kind kind) {
  std::lock_guard lock(NOTE.mutex);
  NOTE.text = std::move(text);
  NOTE.kind = kind;
}

// NOTE outlives a test, so it is emptied on entry and on exit. The destructor also runs when a
// failed ASSERT returns early, which keeps a leftover note from shifting the next test's layout.
struct NoNote {
  NoNote() { set_note("", Kind::Info); }
  ~NoNote() { set_note("", Kind::Info); }
};

TEST(MainScreen, NoticesTheDocumentAsksFor) {
  View v(false, 1320, 860);
  const App& app = v.app;
  const json busy = document("main.json", "busy");
  // Works on a copy of the document, so a change made for one check does not reach the next.
  const auto with = [&](const std::function<void(json&)>& change) {
    json state = busy;
    change(state);
    return notices_of(app, state);
  };
  // Three requests: the first alone, with the remote guest's mark; the update's percentage cut.
  auto list = with([](json&) {});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text, "\xF0\x9F\x8C\x90 Omar " + app.t("joinRequest"));
  ASSERT_EQ(list[0].buttons.size(), 2u);
  EXPECT_EQ(list[0].buttons[1].act, (Act{act::GuestAction{"t1", "deny"}}));
  EXPECT_EQ(list[1].text, app.t("updating") + " 45%");
  EXPECT_TRUE(list[1].buttons.empty());
  // With the first request gone the next one moves up. Its text has no mark before the name.
  list = with([](json& s) { s["host"]["requests"].erase(0); });
  EXPECT_EQ(list[0].text, "Lina " + app.t("joinRequest"));
  // The part after "error:" is appended to the translated message, and the notice gets a button
  // that starts the update again.
  list = with([](json& s) { s["update"]["state"] = "error:disk full"; });
  EXPECT_EQ(list[1].text, app.t("updateFailed") + " disk full");
  EXPECT_EQ(list[1].buttons[0].act, Act{act::Update{}});
  list = with([](json& s) { s["update"]["state"] = "ready"; });
  // The translated text contains the placeholder {v}, which the offered version must replace.
  EXPECT_EQ(list[1].text.find("{v}"), std::string::npos);
  EXPECT_NE(list[1].text.find("2.0.0"), std::string::npos);
  // An empty offer shows no update notice whatever its state; the hint needs false exactly.
  EXPECT_EQ(with([](json& s) { s["update"]["available"] = ""; }).size(), 1u);
  const struct {
    json installed;
    bool later;
    std::size_t extra;
  } hints[] = {{false, false, 1}, {false, true, 0}, {true, false, 0}, {nullptr, false, 0}, {0, false, 0}};
  for (const auto& c : hints) {
    SCOPED_TRACE(c.installed.dump());
    v.app.install_later = c.later;
    json state = busy;
    state["installed"] = c.installed;
    // The 2 are the request and the update. Null and 0 are not the JSON value false, so they add
    // no hint, and neither does false once the user has chosen later.
    EXPECT_EQ(notices_of(app, state).size(), 2 + c.extra);
  }
}

TEST(MainScreen, NoticeButtonsFromTheEndEdgeAndMirrored) {
  NoNote none;
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 1320, 860);
    const json frame = main_frame(v, document("main.json", "idle"));
    const auto install = hits_of(frame, 45), later = hits_of(frame, 46);
    ASSERT_EQ(install.size(), 1u);
    ASSERT_EQ(later.size(), 1u);
    // A button is as wide as its measured caption plus 26, so the expected places follow the
    // language and the font.
    const float lw = v.app.measure(v.app.t("later"), 13, 700) + 26;
    const float iw = v.app.measure(v.app.t("installNow"), 13, 700) + 26;
    // The last button ends 10 inside the box's end edge, the first 8 before it.
    const float later_x = 24 + 1272 - 10 - lw, install_x = later_x - 8 - iw;
    // The box runs from 24 to 24 + 1272 = 1296, so the last button ends at 1286. In Arabic a
    // button at x with width w starts at 1320 - x - w.
    EXPECT_FLOAT_EQ(later[0]["r"][0].get<float>(), arabic ? 1320 - later_x - lw : later_x);
    EXPECT_FLOAT_EQ(install[0]["r"][0].get<float>(), arabic ? 1320 - install_x - iw : install_x);
    EXPECT_EQ(later[0]["r"][1], 68 + 7);
  }
}

TEST(MainScreen, NoteLineAndCardRow) {
  NoNote none;
  View v(false, 1320, 860);
  json state = document("main.json", "idle");
  state["installed"] = true;
  // No notice and no note: the row starts at 68 and fills the window above the statistics.
  json frame = main_frame(v, state);
  const float cw = (1320 - 80) / 3.0f;
  // The 80 is two outer margins of 24 and two gaps of 16 between three cards, and the height is
  // 860 - 68 - 172 = 620. Operation 1 is the share card as long as no note is drawn.
  EXPECT_EQ(frame["ops"][1]["r"], json::array({24, 68, cw, 860 - 68 - 172}));
  set_note("disk full", Kind::Problem);
  frame = main_frame(v, state);
  const json line = op_of(frame, "disk full");
  EXPECT_EQ(line["colour"], "FF5A4F");
  // With a note, operation 1 is the note's tinted box, and the share card moves on to operation 3.
  EXPECT_EQ(frame["ops"][1]["colour"], "FF5A4F@0.14");
  EXPECT_EQ(frame["ops"][3]["r"][1], 68 + 44);  // the share card under the note
  set_note("copied", Kind::Info);
  EXPECT_EQ(op_of(main_frame(v, state), "copied")["colour"], "A9AB9F");
  // A small window keeps 300, so the statistics card lies below it.
  EXPECT_EQ(card_row(400, 68, false).h, 300);
  // The games card takes its 216 out of the row, which leaves 404.
  EXPECT_EQ(card_row(860, 68, true).h, 860 - 68 - 172 - 216);
  EXPECT_EQ(card_row(860, 68, true).g, 216);
  set_note("", Kind::Info);
  View small(false, 960, 400);
  frame = main_frame(small, state);
  // The row ends at 368, the gap is 16 and the label sits 16 inside the card: y = 400, just at the
  // window's lower edge.
  EXPECT_EQ(op_of(frame, small.app.t("frames"))["r"][1], 68 + 300 + 16 + 16);
}

TEST(MainScreen, JoinCardRowsStatusAndError) {
  NoNote none;
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 1320, 860);
    json state = document("main.json", "busy");
    json frame = main_frame(v, state);
    const auto rows = hits_of(frame, 12);
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), 6u);  // the card is full before the last
    // The click keeps the address as the document has it, with or without a port, while the row
    // shows it without the port.
    EXPECT_EQ(rows[0]["address"], "192.168.1.20:47810");
    EXPECT_EQ(rows[1]["address"], "192.168.1.21");
    EXPECT_TRUE(shows(frame, "192.168.1.20"));
    EXPECT_FALSE(shows(frame, "192.168.1.20:47810"));
    // The join card is the second of three: the margin 24, one card and a gap of 16, then 22 of
    // inner padding. Padding on both sides makes a row cw - 44 wide.
    const float cw = (1320 - 80) / 3.0f, ix = 24 + cw + 16 + 22;
    EXPECT_FLOAT_EQ(rows[0]["r"][0].get<float>(), arabic ? 1320 - ix - (cw - 44) : ix);
    // The expected text goes through explain too, so this checks the colour and that the explained
    // form is shown, whatever its wording.
    EXPECT_EQ(op_of(frame, explain(v.app, "Wrong PIN"))["colour"], "FF5A4F");
    EXPECT_EQ(hits_of(frame, 11).size(), 1u);
    // While the player runs: no field, no join button; the scan and the list stay.
    state["play"] = {{"running", true}, {"connected", true}, {"w", 1920.7}, {"h", 1080}, {"fps", 59.9}};
    frame = main_frame(v, state);
    EXPECT_TRUE(hits_of(frame, 11).empty());
    // Other text fields may still be on the screen, so only field 0 is ruled out.
    for (const json& hit : hits_of(frame, 52)) EXPECT_NE(hit["field"], 0);
    EXPECT_EQ(hits_of(frame, 13).size(), 1u);
    EXPECT_EQ(hits_of(frame, 14).size(), 1u);
    EXPECT_FALSE(hits_of(frame, 12).empty());
    // Size and rate are cut, not rounded: 1920.7 shows as 1920 and 59.9 as 59.
    EXPECT_TRUE(shows(frame, v.app.t("connectedTo") + " \xC2\xB7 1920x1080 \xC2\xB7 59 fps"));
  }
}

TEST(ShareCard, TargetInviteAndPin) {
  const std::string arabic_letter = "\xD8\xB9";  // two bytes
  std::string long_title;
  // 60 letters of two bytes are 120 bytes. The limit of 80 counts bytes, so 40 letters remain, and
  // as 80 is even no letter is split.
  for (int i = 0; i < 60; ++i) long_title += arabic_letter;
  View v(false, 1320, 860);
  const struct {
    json settings;
    std::string shown;
  } targets[] = {
      {{{"share_exe", "game.exe"}, {"share_title", ""}}, "game.exe"},
      {{{"share_exe", "game.exe"}, {"share_title", long_title}}, long_title.substr(0, 80)},
      {{{"share_exe", ""}, {"share_title", "Game"}}, v.app.t("whole")},
      {json::object(), v.app.t("whole")},
  };
  // The title is preferred to the file name when it is not empty, but a title without a file name
  // still means the whole screen.
  for (const auto& c : targets) {
    SCOPED_TRACE(c.shown);
    json state = document("main.json", "busy");
    state["settings"] = c.settings;
    const json frame = v.draw([&](App& app) { share_card(app, state, {24, 68, 400, 700}); });
    EXPECT_TRUE(shows(frame, "\xE2\x96\xBE  " + c.shown));
    EXPECT_EQ(hits_of(frame, 3).size(), 1u);
  }
  // The scheme and all from the # on are left out of what is shown.
  EXPECT_EQ(invite_shown("https://quiet-fox.example.net/join#k3y-secret"), "quiet-fox.example.net/join");
  // The scheme is removed wherever it occurs, not just at the start.
  EXPECT_EQ(invite_shown("https://a.example/x?u=https://b"), "a.example/x?u=b");
  EXPECT_EQ(invite_shown("ZEPA-AB12-CD34"), "ZEPA-AB12-CD34");
  EXPECT_EQ(pin_shown("123456"), "123 456");
  // The space follows the first three characters at most, so it stays even when nothing comes
  // after it.
  EXPECT_EQ(pin_shown("12"), "12 ");
  // A tunnel link offers no browser link; a code does.
  json state = document("main.json", "busy");
  json frame = v.draw([&](App& app) { share_card(app, state, {24, 68, 400, 700}); });
  EXPECT_TRUE(shows(frame, "quiet-fox.example.net/join"));
  EXPECT_TRUE(hits_of(frame, 8).empty());
  EXPECT_TRUE(shows(frame, "123 456"));
  state["host"]["link"] = "ZEPA-AB12-CD34";
  frame = v.draw([&](App& app) { share_card(app, state, {24, 68, 400, 700}); });
  // Button 8 depends on the form of the link alone: nothing else in the state has changed since
  // the frame without it.
  EXPECT_EQ(hits_of(frame, 8).size(), 1u);
  state["host"]["link"] = "";
  state["host"]["link_state"] = "starting";
  frame = v.draw([&](App& app) { share_card(app, state, {24, 68, 400, 700}); });
  EXPECT_TRUE(shows(frame, v.app.t("linkStarting")));
  // An empty link has nothing for button 4 to act on, so it is absent while the link is starting.
  EXPECT_TRUE(hits_of(frame, 4).empty());
}

TEST(ShareCard, SubtitlePlayersAndPermissions) {
  View v(false, 1320, 860);
  json state = document("main.json", "busy");
  json frame = v.draw([&](App& app) { share_card(app, state, {24, 68, 400, 700}); });
  EXPECT_TRUE(shows(frame, v.app.t("shareOn") + " \xC2\xB7 2 " + v.app.t("sharePlaying")));
  EXPECT_TRUE(shows(frame, v.app.t("players") + "  2/4"));
  EXPECT_TRUE(shows(frame, "\xF0\x9F\x8C\x90 Adam"));
  const auto permissions = hits_of(frame, 10);
  // Two guests with three permission buttons each, in the order of the guests: 0 to 2 belong to g1
  // and 3 to 5 to g2.
  ASSERT_EQ(permissions.size(), 6u);
  // Nour has the keyboard: "k" asks for false; Adam has no pad member: "p" asks for true.
  EXPECT_EQ(permissions[0], (json{{"act", 10}, {"token", "g1"}, {"kind", "k"}, {"on", 0}, {"r", permissions[0]["r"]}}));
  EXPECT_EQ(permissions[5]["token"], "g2");
  EXPECT_EQ(permissions[5]["kind"], "p");
  EXPECT_EQ(permissions[5]["on"], 1);
  EXPECT_EQ(hits_of(frame, 9)[0]["action"], "kick");
  // In Arabic the remove button is at the row's left end, the permissions to its right.
  View ar(true, 1320, 860);
  frame = ar.draw([&](App& app) { share_card(app, state, {24, 68, 400, 700}); });
  // Of one guest's three buttons, index 0 is the keyboard and index 2 the pad. Mirroring reverses
  // their places but not their order in the list of hits.
  const auto kick = hits_of(frame, 9)[0]["r"], keyboard = hits_of(frame, 10)[0]["r"], pad = hits_of(frame, 10)[2]["r"];
  EXPECT_LT(kick[0].get<float>(), keyboard[0].get<float>());
  EXPECT_LT(pad[0].get<float>(), keyboard[0].get<float>());
  // Four players in a card too low for all: whole rows only, each with all its buttons.
  for (const char* token : {"n0", "n1", "n2"}) state["host"]["guests"].push_back({{"token", token}, {"name", "N"}});
  frame = v.draw([&](App& app) { share_card(app, state, {24, 68, 400, 520}); });
  EXPECT_TRUE(shows(frame, v.app.t("players") + "  5/4"));
  const std::size_t kicks = hits_of(frame, 9).size();
  EXPECT_GE(kicks, 1u);
  EXPECT_LT(kicks, 4u);
  // Three permission buttons for each remove button: a row cut off halfway would break this.
  EXPECT_EQ(hits_of(frame, 10).size(), 3 * kicks);
  // Nothing that can be clicked may reach into the last 12 of the card, whose bottom is 68 + 520 =
  // 588.
  for (const json& hit : frame["hits"]) EXPECT_LE(hit["r"][1].get<float>() + hit["r"][3].get<float>(), 68 + 520 - 12);
  // Not sharing.
  state = document("main.json", "idle");
  frame = v.draw([&](App& app) { share_card(app, state, {24, 68, 400, 700}); });
  EXPECT_TRUE(shows(frame, v.app.t("shareOff")));
  EXPECT_TRUE(shows(frame, v.app.t("players") + "  0/4"));
  EXPECT_TRUE(shows(frame, v.app.t("nobody")));
  EXPECT_FALSE(shows(frame, v.app.t("pinLine") + ": "));
  EXPECT_EQ(op_of(frame, v.app.t("shareStart"))["colour"], "0B0D05");  // on the accent fill
}

TEST(FriendsCard, StatusesRequestsFriendsAndDevices) {
  View v(false, 1320, 860);
  const R card{900, 68, 396, 620};
  const auto draw = [&](const json& state) { return v.draw([&](App& app) { friends_card(app, state, card); }); };
  const struct {
    const char* status;
    const char* message;
    std::vector<int> acts;
  } statuses[] = {{"signed-out", nullptr, {0}}, {"offline", "cloudDown", {}}, {"off", nullptr, {}},
                  {"awaiting", "awaiting", {}}, {"connecting", "cloudConnecting", {}}};
  for (const auto& c : statuses) {
    SCOPED_TRACE(c.status);
    // The state holds nothing but the status, so the card must also draw when the rest of the
    // cloud data is absent.
    const json frame = draw({{"cloud", {{"status", c.status}}}});
    EXPECT_EQ(acts(frame), c.acts);
    EXPECT_TRUE(shows(frame, v.app.t("signInPrompt")));
    // A null message means that the case expects no particular text. It does not check that none
    // is drawn.
    if (c.message) {
      EXPECT_TRUE(shows(frame, v.app.t(c.message)));
    }
  }
  json state = document("main.json", "signed_in");
  json frame = draw(state);
  EXPECT_TRUE(shows(frame, "@sara"));
  const auto play = hits_of(frame, 38);
  ASSERT_GE(play.size(), 1u);
  // omar's first online device only, its caption cut inside a button of 0.55 x iw.
  EXPECT_EQ(play[0]["user"], "omar");
  EXPECT_EQ(play[0]["device"], "o2");
  // The inner width is 396 - 44 = 352, so the button is 193.6 wide however long the device's name
  // is.
  EXPECT_FLOAT_EQ(play[0]["r"][2].get<float>(), 0.55f * (396 - 44));
  EXPECT_FALSE(shows(frame, v.app.t("noFriends")));
  // Own devices: never this PC; the games button only with games.
  const auto games = hits_of(frame, 17);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]["device"], "d1");
  EXPECT_FALSE(shows(frame, "This PC"));
  EXPECT_TRUE(shows(frame, "Laptop"));
  EXPECT_FALSE(shows(frame, "Gone"));
  // Own devices come after the friends, so the last play button carries the signed-in user's own
  // name.
  EXPECT_EQ(play.back()["user"], "sara");
  // No friends and no requests: the hint; one request and no friends: the request alone.
  state["cloud"]["view"]["friends"] = json::array();
  EXPECT_TRUE(shows(draw(state), v.app.t("noFriends")));
  state["cloud"]["view"]["incoming"] = {"zed"};
  frame = draw(state);
  EXPECT_FALSE(shows(frame, v.app.t("noFriends")));
  // Declining a request uses the same action as removing a friend, and its button comes before the
  // one that accepts.
  EXPECT_EQ(hits_of(frame, 37)[0], (json{{"act", 37}, {"user", "zed"}, {"action", "friend_remove"},
                                         {"r", hits_of(frame, 37)[0]["r"]}}));
  EXPECT_EQ(hits_of(frame, 37)[1]["action"], "friend_accept");
  // Own devices only while more than 70 remain above the bottom margin.
  frame = v.draw([&](App& app) { friends_card(app, state, {900, 68, 396, 260}); });
  EXPECT_FALSE(shows(frame, v.app.t("myDevices")));
}

TEST(GamesCard, TilesCoversAndArabicNames) {
  test_views::CoverHome home;
  NoNote none;
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 1280, 860);
    json state = document("main.json", "signed_in");
    // The addresses are compared: games_device returns a pointer into the state and not a copy, so
    // it must not be used after the devices array has changed.
    ASSERT_EQ(games_device(state), &state["cloud"]["view"]["devices"][1]);
    json frame = main_frame(v, state);
    const auto tiles = hits_of(frame, 19);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0]["device"], "d1");
    EXPECT_EQ(tiles[0]["game"], "steam:570");
    EXPECT_EQ(op_of(frame, "\u0641\u0648\u0631\u062a\u0646\u0627\u064a\u062a")["format"]["rtl"], true);
    EXPECT_EQ(op_of(frame, "Dota 2")["format"]["rtl"], false);
    EXPECT_TRUE(shows(frame, "D"));  // no cover file yet: the letter
    // The statistics card moves below the games card.
    EXPECT_EQ(op_of(frame, v.app.t("frames"))["r"][1], 68 + (860 - 68 - 172 - 216) + 16 + 216 + 16);
    // Twelve games at W = 1280: ten tiles.
    for (int i = 0; i < 9; ++i)
      state["cloud"]["view"]["devices"][1]["games"].push_back({{"id", "pc:x" + std::to_string(i)}, {"name", "G"}});
    EXPECT_EQ(hits_of(main_frame(v, state), 19).size(), 10u);
  }
  json state = document("main.json", "signed_in");
  state["cloud"]["status"] = "offline";
  // The device list is still in the document, but it does not count unless the status says signed
  // in.
  EXPECT_FALSE(games_device(state));
  state = document("main.json", "signed_in");
  state["cloud"]["view"]["devices"].erase(1);  // this PC's games never count
  EXPECT_FALSE(games_device(state));
}

TEST(StatsCard, FiguresBySource) {
  View v(false, 1320, 860);
  const auto draw = [&](const json& state) { return v.draw([&](App& app) { stats_card(app, state, 600); }); };
  const std::string dash = "\xE2\x80\x94";
  json frame = draw(document("main.json", "idle"));
  // The list is compared whole, so it also fixes the drawing order. A figure without a source is a
  // dash, while the session time starts from zero.
  EXPECT_EQ(test_views::texts(frame), (std::vector<std::string>{v.app.t("frames"), dash, "fps", v.app.t("gLat"), dash,
                                                                "ms", v.app.t("speed"), dash, "Mbps",
                                                                v.app.t("resolution"), dash, v.app.t("session"),
                                                                "00:00:00"}));
  EXPECT_TRUE(frame["hits"].empty());
  const json host = {{"host", {{"client", "Nour"}, {"out_fps", 59.6}, {"mbps", 12.34}, {"w", 1920}, {"h", 1080},
                               {"elapsed", 3725.9}}}};
  frame = draw(host);
  // Here the frame rate is rounded, 59.6 to 60, and the speed keeps one decimal. The time is cut
  // to whole seconds: 3725 is 1 h, 2 min and 5 s.
  for (const char* shown : {"60", "12.3", "1920x1080", "01:02:05"}) EXPECT_TRUE(shows(frame, shown)) << shown;
  EXPECT_EQ(test_views::texts(frame)[4], dash);  // the host has no latency
  json both = host;
  both["play"] = {{"connected", true}, {"now_fps", 30}, {"elapsed", 360000}};
  frame = draw(both);
  // A connected player replaces the host as the source of all figures. Members it lacks count as
  // zero and are not filled in from the host, so the size is 0x0 and not 1920x1080. 360000 s are
  // 100 hours, and the hours grow past two digits.
  for (const char* shown : {"30", "0.0", "0.0", "0x0", "100:00:00"}) EXPECT_TRUE(shows(frame, shown)) << shown;
  EXPECT_EQ(elapsed_text(3725), "01:02:05");
}

TEST(StatsCard, SparklineOfTheLastThirtyScaledToTheWholeHistory) {
  std::vector<float> samples(45, 10);
  samples[0] = 40;  // the largest, outside the drawn thirty
  // Thirty points over a width of 290 are 29 steps of 10, from x = 100 to 390. The last argument
  // is the value that reaches full height: 10 of 40 is a quarter of 26, so y = 226 - 6.5 = 219.5.
  const auto points = sparkline(samples, {100, 200, 290, 26}, 30, 40);
  ASSERT_EQ(points.size(), 30u);
  EXPECT_EQ(points.front(), (Point{100, 200 + 26 - 0.25f * 26}));
  EXPECT_EQ(points.back(), (Point{390, 200 + 26 - 0.25f * 26}));
  // One point makes no line, so the result is empty.
  EXPECT_TRUE(sparkline(samples, {0, 0, 10, 10}, 1, 1).empty());
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 1320, 860);
    v.app.fps_hist = samples;
    v.app.mbps_hist = std::vector<float>(5, 0.5f);  // all below 1: half height
    const json frame = v.draw([&](App& app) { stats_card(app, {{"play", {{"connected", true}}}}, 600); });
    // n points are joined by n - 1 lines: 29 for the thirty frame rates drawn and 4 for the five
    // speeds.
    ASSERT_EQ(count_ops(frame, "line"), 29 + 4);
    // Five columns share the width inside 46 on either side: 1228 / 5 = 245.6.
    const float tw = (1320 - 92) / 5.0f;
    for (const json& op : frame["ops"]) {
      if (op["op"] != "line") continue;
      EXPECT_EQ(op["width"], 2);
      EXPECT_EQ(op["colour"], "C9F02E");
    }
    json lines = json::array();
    for (const json& op : frame["ops"])
      if (op["op"] == "line") lines.push_back(op);
    // In Arabic the oldest sample starts at the right, so the points are mirrored along with the
    // columns.
    EXPECT_FLOAT_EQ(lines[0]["from"][0].get<float>(), arabic ? 1320 - 46 : 46);
    EXPECT_FLOAT_EQ(lines[29]["from"][0].get<float>(), arabic ? 1320 - (46 + 2 * tw) : 46 + 2 * tw);
    // The graph is 26 high with its top at 600 + 92. As the scale never goes below 1, a speed of
    // 0.5 lies 13 down and does not fill the height.
    EXPECT_FLOAT_EQ(lines[29]["from"][1].get<float>(), 600 + 92 + 13);
  }
  View one(false, 1320, 860);
  // A history that has just begun holds one sample, and the card must draw without any line.
  one.app.fps_hist = {5};
  const json frame = one.draw([&](App& app) { stats_card(app, {{"play", {{"connected", true}}}}, 600); });
  EXPECT_EQ(count_ops(frame, "line"), 0);
}

}  // namespace
}  // namespace zepa::ui::native
