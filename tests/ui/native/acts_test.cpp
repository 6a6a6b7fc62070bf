/*
 * Performs acts one at a time on a window record and compares what they leave behind: routes
 * called, field texts, popups, clipboard and notices. A typical test types into the fields, sets
 * the document the act reads, calls perform and then looks at the fixture's record. Routes called
 * inside perform land in requests at once, while worker bodies only collect in threads until
 * run_threads runs them, so the two kinds of post can be told apart without real concurrency.
 * Tables of cases share one window, so whatever a row leaves behind has to be reset, or is
 * deliberately carried into the next row.
 */
#include <gtest/gtest.h>

#include "clip/clip.hpp"

#include "ui/native/acts_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test::ActsTest;
using test::Request;

// A text with each character a form body must not carry as it stands.
constexpr std::string_view AWKWARD = "a&b=c d \xC3\xA9";
// Spelled out instead of being computed with enc, so a change in the encoder makes the rows fail.
// A space becomes %20 and not a plus sign, and the two UTF-8 bytes of the last character are
// escaped one by one.
constexpr std::string_view AWKWARD_ENC = "a%26b%3Dc%20d%20%C3%A9";

Request p(std::string path, std::string body) { return {"POST", std::move(path), std::move(body)}; }
// Puts the encoded text between two literal parts: with("id=", "&mode=deny") gives
// id=a%26b%3Dc%20d%20%C3%A9&mode=deny.
std::string with(std::string_view before, std::string_view tail = "") {
  return std::string(before) + std::string(AWKWARD_ENC) + std::string(tail);
}

// One row of the large table. The defaults mean an act that posts nothing yet still refreshes, so
// a row of just a label, an act and typed blanks, such as "join blanks", checks exactly that. Then
// comes last, which is why the rows expecting Stop must write out the empty lists before it.
struct Case {
  Case(const char* name_, Act act_, json data_ = json::object(), std::map<Field, std::string> fields_ = {},
       std::vector<Request> now_ = {}, std::vector<Request> worker_ = {}, Then then_ = Then::Refresh)
      : name(name_), act(std::move(act_)), data(std::move(data_)), fields(std::move(fields_)), now(std::move(now_)),
        worker(std::move(worker_)), then(then_) {}
  const char* name;
  Act act;
  json data;
  std::map<Field, std::string> fields;
  std::vector<Request> now;     // posted on the window's thread
  std::vector<Request> worker;  // posted by the worker it started
  // Refresh stands for a new snapshot and exactly one invalidation of the window; Stop stands for
  // neither of them.
  Then then;
};

// Checks in two stages where a post is made: first what perform itself called, then what the kept
// worker bodies call. An act moved from the window's thread to a worker, or back, therefore fails
// even when its path and body stay the same.
TEST_F(ActsTest, EachActPostsItsPathAndBodyOrStopsWithoutRefresh) {
  const std::string awk(AWKWARD);
  // The rows fix how input is cleaned. User names, e-mails and codes lose their outer blanks, and
  // names and e-mails are lower-cased beyond ASCII too: " Ab\xC3\x89&C " is sent as ab%C3%A9%26c.
  // Passwords go out untouched, so a leading space arrives as %20, and " 6 5 " keeps its inner
  // space as 6%205. Sharing counts as on only for a JSON true, not for "yes", and a setting
  // toggles to 0 only from exactly "1", not from "1 ". Joining an offer dismisses it first and
  // plays second, and the comparison is sensitive to that order.
  const Case cases[] = {
      {"sharing on stops", act::ToggleSharing{}, {{"host", {{"running", true}}}}, {}, {}, {p("/api/host/stop", "")}},
      {"sharing off starts", act::ToggleSharing{}, {{"host", {{"running", "yes"}}}}, {}, {}, {p("/api/host/start", "")}},
      {"invite", act::MakeInvite{}, {}, {}, {}, {p("/api/link", "action=new")}},
      {"renew", act::RenewInvite{}, {}, {}, {}, {p("/api/link", "action=new")}},
      {"stop invite", act::StopInvite{}, {}, {}, {p("/api/link", "action=off")}},
      {"guest", act::GuestAction{awk, "kick"}, {}, {}, {p("/api/guest", with("action=kick&token="))}},
      {"permission", act::GuestPermission{awk, "m", 1}, {}, {},
       {p("/api/guest", with("action=perm&token=", "&kind=m&on=1"))}},
      {"join typed", act::JoinTyped{}, {}, {{field::JOIN, "  " + awk + "\t"}}, {p("/api/play", with("addr="))}},
      {"join blanks", act::JoinTyped{}, {}, {{field::JOIN, "   "}}},
      {"join address", act::JoinAddress{"10.0.0.2:9000"}, {}, {}, {p("/api/play", "addr=10.0.0.2%3A9000")}},
      {"stop playing", act::StopPlaying{}, {}, {}, {p("/api/play/stop", "")}},
      {"scan", act::ScanNetwork{}, {}, {}, {}, {p("/api/discover", "")}},
      {"sign in without e-mail", act::SignIn{false}, {},
       {{field::USER, " Ab\xC3\x89&C "}, {field::PASSWORD, " " + awk}, {field::RECOVERY, awk}},
       {},
       {p("/api/cloud", "action=login&user=ab%C3%A9%26c&pass=%20" + std::string(AWKWARD_ENC) + "&recovery=" +
                            std::string(AWKWARD_ENC) + "&email=")}},
      {"register", act::SignIn{true}, {},
       {{field::USER, "ann"}, {field::PASSWORD, "pw"}, {field::EMAIL, " Ann@X.Org "}},
       {},
       {p("/api/cloud", "action=register&user=ann&pass=pw&recovery=&email=ann%40x.org")}},
      {"register without e-mail", act::SignIn{true}, {}, {{field::USER, "ann"}, {field::PASSWORD, "pw"}}, {}, {},
       Then::Stop},
      {"sign in without password", act::SignIn{false}, {}, {{field::USER, "ann"}}, {}, {}, Then::Stop},
      {"sign in without user", act::SignIn{false}, {}, {{field::USER, " "}, {field::PASSWORD, "pw"}}, {}, {},
       Then::Stop},
      {"forgot, @ last", act::ForgotPassword{}, {}, {{field::USER, " Ann@ "}}, {}, {p("/api/cloud", "action=forgot&email=ann%40")}},
      {"forgot without @", act::ForgotPassword{}, {}, {{field::USER, "ann"}}, {}, {}, Then::Stop},
      {"mail code", act::MailCode{}, {}, {{field::CODE, " 123 "}, {field::PASSWORD, awk}}, {},
       {p("/api/cloud", "action=mail_code&code=123&pass=" + std::string(AWKWARD_ENC))}},
      {"mail code empty", act::MailCode{}, {}, {{field::CODE, "  "}, {field::PASSWORD, "pw"}}, {}, {}, Then::Stop},
      {"mail resend", act::MailResend{}, {}, {}, {}, {p("/api/cloud", "action=mail_resend")}},
      {"mail cancel", act::MailCancel{}, {}, {}, {p("/api/cloud", "action=mail_cancel")}},
      {"change e-mail", act::ChangeEmail{}, {}, {{field::EMAIL, " New@X.org "}}, {},
       {p("/api/cloud", "action=email_set&email=new%40x.org")}},
      {"change e-mail empty", act::ChangeEmail{}, {}, {}, {}, {}, Then::Stop},
      {"sign out", act::SignOut{}, {}, {}, {}, {p("/api/cloud", "action=logout")}},
      {"delete", act::DeleteAccount{}, {}, {{field::PASSWORD, awk}, {field::DELETE_CODE, " 12 "}}, {},
       {p("/api/cloud", with("action=delete_account&pass=", "&code=12"))}},
      {"delete without password", act::DeleteAccount{}, {}, {{field::DELETE_CODE, "12"}}, {}, {}, Then::Stop},
      {"add friend", act::AddFriend{}, {}, {{field::FRIEND, " Bob&Co "}}, {}, {p("/api/cloud", "action=friend_add&user=bob%26co")}},
      {"add friend blanks", act::AddFriend{}, {}, {{field::FRIEND, "  "}}},
      {"friend accept", act::FriendAction{awk, "friend_accept"}, {}, {}, {},
       {p("/api/cloud", with("action=friend_accept&user="))}},
      {"connect device", act::ConnectDevice{awk, "d=2"}, {}, {}, {},
       {p("/api/cloud", with("action=connect&user=", "&device=d%3D2"))}},
      {"approve", act::ApproveDevice{awk, "deny"}, {}, {}, {}, {p("/api/cloud", with("action=approve&id=", "&mode=deny"))}},
      {"two-step setup, empty", act::TwoStep{"setup"}, {}, {}, {}, {p("/api/cloud", "action=totp_setup")}},
      {"two-step confirm", act::TwoStep{"confirm"}, {}, {{field::CODE, " 6 5 "}}, {},
       {p("/api/cloud", "action=totp_confirm&code=6%205")}},
      {"two-step off", act::TwoStep{"off"}, {}, {{field::CODE, "1"}}, {}, {p("/api/cloud", "action=totp_off&code=1")}},
      {"two-step login", act::TwoStep{"login"}, {}, {{field::CODE, "2"}}, {}, {p("/api/cloud", "action=totp_code&code=2")}},
      {"two-step other", act::TwoStep{"cancel"}, {}, {{field::CODE, "3"}}, {}, {p("/api/cloud", "action=totp_cancel")}},
      {"two-step login, empty", act::TwoStep{"login"}, {}, {}, {}, {}, Then::Stop},
      {"two-step off, empty", act::TwoStep{"off"}, {}, {}, {}, {}, Then::Stop},
      {"two-step confirm, empty", act::TwoStep{"confirm"}, {}, {{field::CODE, " "}}, {}, {}, Then::Stop},
      {"cancel waiting", act::CancelWaiting{}, {}, {}, {p("/api/cloud", "action=cancel_waiting")}},
      {"recovery seen", act::RecoverySeen{}, {}, {}, {p("/api/cloud", "action=recovery_seen")}},
      {"offer joined", act::AnswerOffer{true}, {{"offer", awk}}, {},
       {p("/api/offer_dismiss", ""), p("/api/play", with("addr="))}},
      {"offer declined", act::AnswerOffer{false}, {{"offer", awk}}, {}, {p("/api/offer_dismiss", "")}},
      {"update", act::Update{}, {}, {}, {p("/api/update", "")}},
      {"install", act::Install{}, {}, {}, {}, {p("/api/install", "")}},
      {"toggle on", act::ToggleSetting{"vsync"}, {{"settings", {{"vsync", "1"}}}}, {}, {p("/api/settings", "vsync=0")}},
      {"toggle off", act::ToggleSetting{"vsync"}, {{"settings", {{"vsync", "0"}}}}, {}, {p("/api/settings", "vsync=1")}},
      {"toggle empty", act::ToggleSetting{"vsync"}, {{"settings", {{"vsync", ""}}}}, {}, {p("/api/settings", "vsync=1")}},
      {"toggle other", act::ToggleSetting{"vsync"}, {{"settings", {{"vsync", "1 "}}}}, {}, {p("/api/settings", "vsync=1")}},
      {"set setting", act::SetSetting{awk, "relay_server"}, {}, {}, {p("/api/settings", with("relay_server="))}},
      {"new pin", act::NewPin{}, {}, {}, {p("/api/pin/new", "")}},
      {"unpair", act::Unpair{awk}, {}, {}, {p("/api/unpair", with("id="))}},
      {"play game", act::PlayGame{"dev 1", "g&2"}, {}, {}, {},
       {p("/api/cloud", "action=connect&device=dev%201&game=g%262")}},
      {"choice without a row", act::ChooseSetting{"no_such_key"}, {}, {}, {}, {}, Then::Stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    threads.clear();
    // Empties every field first, because text left by an earlier row, such as a password, would
    // let a "without password" row post instead of stopping.
    for (Field id = 0; id < FIELD_COUNT; ++id) type(id, "");
    for (const auto& [id, text] : c.fields) type(id, text);
    // Set anew for each row, since the refresh of the row before replaced the document with the
    // real state.
    document(c.data);
    // A marker no snapshot would produce: if it is still there after perform, no refresh took
    // place.
    with_app([](App& app) { app.json = "not taken"; });
    // The counter runs on over the rows, so only its growth during this act is compared.
    const int invalidated = h.window->invalidated;

    perform(c.act);

    // Must be checked before run_threads, while the list holds only the calls made during perform
    // itself.
    EXPECT_EQ(requests, c.now);
    const bool refreshed = with_app([](App& app) { return app.json != "not taken"; });
    EXPECT_EQ(refreshed, c.then == Then::Refresh);
    EXPECT_EQ(h.window->invalidated - invalidated, c.then == Then::Refresh ? 1 : 0);
    // Drops the calls already checked, so that the next comparison sees the worker's posts alone.
    requests.clear();
    run_threads();
    EXPECT_EQ(requests, c.worker);
  }
}

// Checks the field texts after an act. Only the fields listed in after are compared, and nothing
// is reset between rows.
TEST_F(ActsTest, FieldsAreClearedOrKeptAsEachActSays) {
  struct Case {
    const char* name;
    Act act;
    std::map<Field, std::string> typed;
    std::map<Field, std::string> after;
  };
  // Acts that trim their input do so on a copy: " ZEPA-1 " stays in the field with its blanks. The
  // last row relies on the one before it, whose two-step setup emptied CODE; with no code the
  // login stops early, and the typed password must survive. Moving these rows or adding one that
  // fills CODE between them changes what the last one tests.
  const Case cases[] = {
      {"join keeps its text", act::JoinTyped{}, {{field::JOIN, " ZEPA-1 "}}, {{field::JOIN, " ZEPA-1 "}}},
      {"sign in clears the password only", act::SignIn{false},
       {{field::USER, "u"}, {field::PASSWORD, "p"}, {field::RECOVERY, "r"}},
       {{field::USER, "u"}, {field::PASSWORD, ""}, {field::RECOVERY, "r"}}},
      {"mail code", act::MailCode{}, {{field::CODE, "1"}, {field::PASSWORD, "p"}}, {{field::CODE, ""}, {field::PASSWORD, ""}}},
      {"change e-mail", act::ChangeEmail{}, {{field::EMAIL, "e@x"}}, {{field::EMAIL, ""}}},
      {"panel", act::AccountPanel{2}, {{field::PASSWORD, "p"}, {field::DELETE_CODE, "1"}},
       {{field::PASSWORD, ""}, {field::DELETE_CODE, ""}}},
      {"delete", act::DeleteAccount{}, {{field::PASSWORD, "p"}, {field::DELETE_CODE, "1"}},
       {{field::PASSWORD, ""}, {field::DELETE_CODE, ""}}},
      {"friend", act::AddFriend{}, {{field::FRIEND, "bob"}}, {{field::FRIEND, ""}}},
      {"two-step", act::TwoStep{"setup"}, {{field::CODE, "9"}}, {{field::CODE, ""}}},
      {"a stopped two-step keeps nothing to clear", act::TwoStep{"login"}, {{field::PASSWORD, "p"}},
       {{field::PASSWORD, "p"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [id, text] : c.typed) type(id, text);
    perform(c.act);
    for (const auto& [id, text] : c.after) EXPECT_EQ(field(id), text) << int(id);
    // The worker bodies are dropped unrun, so these rows show that the fields are cleared when the
    // act is performed, not when its worker finishes.
    threads.clear();
  }
}

// These acts change only the window's own record. They are performed in sequence on one record and
// checked together, so a later act that undid an earlier one would show up here.
TEST_F(ActsTest, WindowStateActsChangeTheRecord) {
  perform(act::OpenDeviceGames{"dev"});
  with_app([](App& app) {
    EXPECT_EQ(app.view, 3);
    EXPECT_EQ(app.device, "dev");
    EXPECT_EQ(app.page, 0u);
  });
  perform(act::GamesPage{4});
  perform(act::ToggleRecoveryField{});
  perform(act::AccountPanel{2});
  perform(act::InstallLater{});
  perform(act::AccountForm{1});
  with_app([](App& app) {
    EXPECT_EQ(app.page, 4u);
    EXPECT_TRUE(app.recovery);
    EXPECT_EQ(app.account_mode, 2);
    EXPECT_TRUE(app.install_later);
    EXPECT_TRUE(app.register_account);
  });
  perform(act::Quit{});
  EXPECT_EQ(h.window->quit_code, 0);
  // None of the acts above called a route while it was being performed.
  EXPECT_TRUE(requests.empty());
}

// The fixture hands out its cloud member, which is null until the test assigns it, and the stored
// function reads it at each call, so a client created midway is seen without installing anything
// again. ForgotPassword then finds no @ in the empty user field and writes its message to the same
// error line.
TEST_F(ActsTest, AccountFormClearsTheErrorLineOnlyOfAStartedClient) {
  perform(act::AccountForm{0});  // no client: nothing to clear, nothing fails
  cloud = std::make_shared<cloud::Cloud>();
  cloud->set_error("old");
  perform(act::AccountForm{0});
  EXPECT_EQ(cloud->error_.get(), "");
  perform(act::ForgotPassword{});
  EXPECT_EQ(cloud->error_.get(), english("forgotNeedEmail"));
}

// Item 0 of the popup is the whole screen, so window n of the reply is item n + 1: answer 2 posts
// the handle of the second window, 222.
TEST_F(ActsTest, WindowPickerLabelsMarksAndChoice) {
  // Puts the cut between two two-byte characters. The label keeps 50 characters, 49 x and one
  // \xC3\xA9, which are 51 bytes; counting bytes instead would split that character in half.
  const std::string long_title = std::string(49, 'x') + "\xC3\xA9\xC3\xA9tail";
  replies["/api/windows"] = json::array({{{"hwnd", "111"}, {"title", long_title}, {"exe", "Game.EXE"}},
                                         {{"hwnd", "222"}, {"title", "Notes"}, {"exe", "notes.exe"}}})
                                .dump();
  struct Case {
    const char* name;
    std::string share_exe;
    std::optional<std::size_t> answer;
    std::optional<std::size_t> marked;
    std::vector<Request> posted;
  };
  // An empty share_exe marks the whole screen, while a name that matches no window marks nothing.
  // GAME.exe finds Game.EXE, so letter case does not matter, yet the label shows the name as the
  // reply spelled it.
  const Case cases[] = {
      {"whole screen marked, first item sends 0", "", 0, 0, {p("/api/share", "hwnd=0")}},
      {"exe compared lower-cased", "GAME.exe", 2, 1, {p("/api/share", "hwnd=222")}},
      {"unknown exe marks nothing", "other.exe", 1, std::nullopt, {p("/api/share", "hwnd=111")}},
      {"dismissed", "", std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    h.window->asked.clear();
    h.window->answers = {c.answer};
    document({{"settings", {{"share_exe", c.share_exe}}}});
    perform(act::PickWindow{});
    ASSERT_EQ(h.window->asked.size(), 1u);
    const auto& asked = h.window->asked[0];
    EXPECT_EQ(asked.items, (std::vector<std::string>{english("whole"),
                                                     std::string(49, 'x') + "\xC3\xA9   \xC2\xB7   Game.EXE",
                                                     "Notes   \xC2\xB7   notes.exe"}));
    EXPECT_EQ(asked.marked, c.marked);
    // The list is fetched before the popup opens, so the GET is expected even when the popup is
    // dismissed and nothing is posted.
    std::vector<Request> want{{"GET", "/api/windows", ""}};
    want.insert(want.end(), c.posted.begin(), c.posted.end());
    EXPECT_EQ(requests, want);
  }
  // A reply that cannot be read as a list must still open the popup, with the whole screen as its
  // only item.
  replies["/api/windows"] = "not a list";
  h.window->asked.clear();
  perform(act::PickWindow{});
  ASSERT_EQ(h.window->asked.size(), 1u);
  EXPECT_EQ(h.window->asked[0].items, std::vector<std::string>{english("whole")});
}

// The popup shows translated captions but posts the stored value: answer 0 sends theme=dark
// whatever was set before. A current value outside the choices, such as "blue", leaves every item
// unmarked.
TEST_F(ActsTest, ChoicePopupCaptionsMarkAndPost) {
  for (const auto& [current, marked] : std::vector<std::pair<std::string, std::optional<std::size_t>>>{
           {"light", 1}, {"blue", std::nullopt}}) {
    SCOPED_TRACE(current);
    requests.clear();
    h.window->asked.clear();
    h.window->answers = {0};
    document({{"settings", {{"theme", current}}}});
    perform(act::ChooseSetting{"theme"});
    ASSERT_EQ(h.window->asked.size(), 1u);
    EXPECT_EQ(h.window->asked[0].items, (std::vector<std::string>{english("dark"), english("light")}));
    EXPECT_EQ(h.window->asked[0].marked, marked);
    EXPECT_EQ(requests, std::vector<Request>{p("/api/settings", "theme=dark")});
  }
  // Dismissing the popup calls no route at all, as this popup has no list to fetch.
  h.window->answers = {std::nullopt};
  requests.clear();
  perform(act::ChooseSetting{"theme"});
  EXPECT_TRUE(requests.empty());
}

// A recovery code wins over an invite when both are present, and an empty link counts as none.
// CopyWebLink accepts an invite but ignores a link that is already a web address.
TEST_F(ActsTest, CopiesPreferTheRecoveryCodeAndOnlyInvitesMakeAWebLink) {
  struct Case {
    const char* name;
    Act act;
    json data;
    std::string copied;  // empty: nothing copied, no notice
    const char* notice;
  };
  const Case cases[] = {
      {"both: the recovery code", act::CopyCode{}, {{"cloud", {{"recovery", "RC-1"}}}, {"host", {{"link", "ZEPA-X"}}}},
       "RC-1", "copied"},
      {"invite only", act::CopyCode{}, {{"host", {{"link", "ZEPA-Y"}}}}, "ZEPA-Y", "copied"},
      {"neither", act::CopyCode{}, {{"host", {{"link", ""}}}}, "", ""},
      {"web link of an invite", act::CopyWebLink{}, {{"host", {{"link", "ZEPA-Z"}}}}, "https://zepa.app/play#ZEPA-Z",
       "copiedWeb"},
      {"tunnel link", act::CopyWebLink{}, {{"host", {{"link", "https://a.example/x"}}}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the notice of the row before, which would otherwise pass for one of this row.
    clear_flags();
    // The text differs from row to row, so a clipboard the act left alone can be told from one it
    // wrote.
    clip::set("before " + std::string(c.name));
    document(c.data);
    perform(c.act);
    const auto text = clip::read();
    EXPECT_EQ(text.value_or(""), c.copied.empty() ? "before " + std::string(c.name) : c.copied);
    EXPECT_EQ(notice().first, c.copied.empty() ? "" : english(c.notice));
  }
}

// Only a stored "en" turns into "ar"; an absent, Arabic or unknown language turns into "en".
TEST_F(ActsTest, LanguageFlipsBetweenEnglishAndArabic) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"", "en"}, {"en", "ar"}, {"ar", "en"}, {"xx", "en"}}) {
    SCOPED_TRACE(from);
    settings_file(from.empty() ? "" : "lang=" + from + "\n");
    perform(act::ToggleLanguage{});
    EXPECT_EQ(setting("lang"), to);
    // The refreshed record must carry the new language too, not just the settings on disk.
    EXPECT_EQ(with_app([](App& app) { return s(member(app.data, "settings"), "lang"); }), to);
  }
}

// Without a desktop folder the failure text itself becomes the notice, of kind Problem; on success
// the translated message is followed by a space and the game's title.
TEST_F(ActsTest, ShortcutReportsItsNameOrItsFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "the desktop is the native stand-in's folder; here it would be the real one";
#endif
  {
    zepa::test::EnvGuard desktop{"ZEPA_SIM_DESKTOP", std::nullopt};
    perform(act::GameShortcut{"dev", "g1", "Big Game"});
    EXPECT_EQ(notice(), (std::pair<std::string, Kind>{"no desktop folder", Kind::Problem}));
  }
  zepa::test::EnvGuard desktop{"ZEPA_SIM_DESKTOP", home.utf8()};
  perform(act::GameShortcut{"dev", "g1", "Big Game"});
  EXPECT_EQ(notice(), (std::pair<std::string, Kind>{english("shortcutMade") + " Big Game", Kind::Info}));
}

}  // namespace
}  // namespace zepa::ui::native
