/*
 * Checks what background workers report once their request has been answered. `perform` starts an
 * Act, whose worker waits in `threads` until `run_threads` lets it go on with the reply set in
 * `replies`. The outcome shows up in shared state: the notice, the cloud client's error line and
 * the `GO_MAIN` flag, which `on_refresh` then carries into the app. Holding the workers back lets
 * a test change the language or start a second Act while the first is under way. `clear_flags`
 * must run between cases, since these results outlive the Act that set them.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "drivers/drivers.hpp"
#include "install/install.hpp"
#include "os/file.hpp"
#include "ui/native/acts_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test::ActsTest;

// An empty `error` is how a reply says that the request succeeded.
std::string reply(std::string_view error) { return json{{"error", error}}.dump(); }

// The default error line is the text put into the cloud client before each case, so a row that
// leaves it out expects the worker not to write there. Such rows report through the notice or not
// at all.
struct Outcome {
  Outcome(std::string notice_, Kind kind_, std::string error_line_ = "untouched", bool go_main_ = false)
      : notice(std::move(notice_)), kind(kind_), error_line(std::move(error_line_)), go_main(go_main_) {}
  std::string notice;  // a dictionary key when it starts with "@"
  Kind kind;
  std::string error_line;
  bool go_main;
};

struct Case {
  const char* name;
  Act act;
  std::map<Field, std::string> fields;
  std::string answer;  // the reply's "error"
  bool mail_pending = false;
  bool signed_in = false;
  json data = json::object();
  Outcome want;
};

// A known error text and its English explanation.
constexpr std::string_view KNOWN = "the ZEPA server did not answer";

TEST_F(ActsTest, WorkersReportTheReplyAsTheirRowSays) {
  const std::map<Field, std::string> login{{field::USER, "u"}, {field::PASSWORD, "p"}};
  const std::string explained = english("eNoAnswer");
  // Account forms put a refusal in the error line, and the other Acts use a notice. A known error
  // is explained, while an unknown one such as "the moon is full" is shown as it came. Going to
  // the main view takes more than an empty error: a sign-in must have no mailed code pending, and
  // a mail code needs a signed-in account and must not be for a new address. Of the two-step
  // purposes, "login" goes on and "confirm" stays.
  const Case cases[] = {
      {"sign-in refused", act::SignIn{false}, login, "wrong password", false, false, {}, {"", Kind::Info, "wrong password"}},
      {"signed in", act::SignIn{false}, login, "", false, false, {}, {"", Kind::Info, "untouched", true}},
      {"signed in, code mailed", act::SignIn{false}, login, "", true, false, {}, {"", Kind::Info, "untouched", false}},
      {"forgot", act::ForgotPassword{}, {{field::USER, "a@b"}}, "", false, false, {}, {"", Kind::Info, ""}},
      {"mail code of a sign-in", act::MailCode{}, {{field::CODE, "1"}}, "", false, true, {}, {"", Kind::Info, "", true}},
      {"mail code of a new address", act::MailCode{}, {{field::CODE, "1"}}, "", false, true,
       {{"cloud", {{"mail", {{"kind", "set"}}}}}}, {"", Kind::Info, "", false}},
      {"mail code, not signed in", act::MailCode{}, {{field::CODE, "1"}}, "", false, false, {}, {"", Kind::Info, "", false}},
      {"mail code refused", act::MailCode{}, {{field::CODE, "1"}}, "bad code", false, true, {}, {"", Kind::Info, "bad code"}},
      {"resend", act::MailResend{}, {}, "too soon", false, false, {}, {"", Kind::Info, "too soon"}},
      {"e-mail", act::ChangeEmail{}, {{field::EMAIL, "x@y"}}, "", false, false, {}, {"", Kind::Info, ""}},
      {"deleted", act::DeleteAccount{}, {{field::PASSWORD, "p"}}, "", false, false, {}, {"@deleted", Kind::Info}},
      {"not deleted", act::DeleteAccount{}, {{field::PASSWORD, "p"}}, std::string(KNOWN), false, false, {},
       {explained, Kind::Problem}},
      {"friend asked", act::AddFriend{}, {{field::FRIEND, "bob"}}, "", false, false, {}, {"@requestSent", Kind::Info}},
      {"friend refused", act::AddFriend{}, {{field::FRIEND, "bob"}}, "the moon is full", false, false, {},
       {"the moon is full", Kind::Problem}},
      {"connected", act::ConnectDevice{"u", "d"}, {}, "", false, false, {}, {"", Kind::Info}},
      {"not connected", act::ConnectDevice{"u", "d"}, {}, std::string(KNOWN), false, false, {}, {explained, Kind::Problem}},
      {"game refused", act::PlayGame{"d", "g"}, {}, std::string(KNOWN), false, false, {}, {explained, Kind::Problem}},
      {"game started", act::PlayGame{"d", "g"}, {}, "", false, false, {}, {"@startingGame", Kind::Info}},
      {"two-step login", act::TwoStep{"login"}, {{field::CODE, "1"}}, "", false, false, {}, {"", Kind::Info, "", true}},
      {"two-step confirm", act::TwoStep{"confirm"}, {{field::CODE, "1"}}, "", false, false, {}, {"", Kind::Info, "", false}},
      {"two-step refused", act::TwoStep{"off"}, {{field::CODE, "1"}}, "bad", false, false, {}, {"", Kind::Info, "bad"}},
      {"install failed", act::Install{}, {}, "copy failed: disk full", false, false, {},
       {"copy failed: disk full", Kind::Problem}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_flags();
    // A new client for each case keeps a pending mail code from reaching the next row.
    cloud = std::make_shared<cloud::Cloud>();
    cloud->set_error("untouched");
    if (c.mail_pending) cloud->mail_.set(cloud::MailWait{"register", "a@b", "u", "p"});
    cloud->set_status(c.signed_in ? "on" : "off");
    // Both routes get the same reply, so a row need not say which one its Act uses.
    replies["/api/cloud"] = replies["/api/install"] = reply(c.answer);
    for (const auto& [id, text] : c.fields) type(id, text);
    document(c.data);
    perform(c.act);
    // The worker must exist but not have run yet. Stopping here also keeps a missing worker from
    // looking like a wrong report.
    ASSERT_EQ(threads.size(), 1u);
    run_threads();
    // With "@requestSent" the part after the sign is looked up in English; other text is compared
    // as it stands.
    const std::string want_notice = c.want.notice.starts_with('@') ? english(c.want.notice.substr(1)) : c.want.notice;
    EXPECT_EQ(notice(), (std::pair{want_notice, c.want.kind}));
    EXPECT_EQ(cloud->error_.get(), c.want.error_line);
    EXPECT_EQ(GO_MAIN.load(), c.want.go_main);
  }
}

TEST_F(ActsTest, WithoutACloudClientTheErrorLineIsLeftAndSignInStillGoesOn) {
  replies["/api/cloud"] = reply("");
  // No client is created in this test, so a worker has to manage without an error line to write
  // to. Both Acts share one set of typed fields.
  for (const Act& act : {Act{act::SignIn{false}}, Act{act::TwoStep{"login"}}}) {
    clear_flags();
    type(field::USER, "u");
    type(field::PASSWORD, "p");
    type(field::CODE, "1");
    perform(act);
    run_threads();
    EXPECT_TRUE(GO_MAIN.load()) << number(act);
  }
  // A refusal has nowhere to be shown here, but it must still keep the app from going on.
  replies["/api/cloud"] = reply("bad");
  clear_flags();
  type(field::CODE, "1");
  perform(act::MailCode{});
  run_threads();
  EXPECT_FALSE(GO_MAIN.load());
}

TEST_F(ActsTest, TheNextSnapshotTakesEachFlagOnce) {
  with_app([](App& app) {
    app.view = 1;
    app.account_mode = 2;
  });
  replies["/api/cloud"] = reply("");
  type(field::PASSWORD, "p");
  perform(act::DeleteAccount{});
  // Scanning is marked as soon as the Act is performed, before its worker runs, so the view can
  // show it at once.
  perform(act::ScanNetwork{});
  EXPECT_TRUE(with_app([](App& app) { return app.scanning; }));
  // Set by hand, because a deleted account does not raise this flag, as the table above shows.
  GO_MAIN.store(true);
  run_threads();
  // The first refresh applies all the reports: back to view 0, account mode 0, scanning over.
  on_refresh();
  with_app([](App& app) {
    EXPECT_EQ(app.view, 0);
    EXPECT_EQ(app.account_mode, 0);
    EXPECT_FALSE(app.scanning);
    app.view = 1;
    app.account_mode = 1;
    app.scanning = true;
  });
  // The values were put back by hand, so a flag that was read but not cleared would reset them a
  // second time here.
  on_refresh();
  with_app([](App& app) {
    EXPECT_EQ(app.view, 1);
    EXPECT_EQ(app.account_mode, 1);
    EXPECT_TRUE(app.scanning);
  });
}

TEST_F(ActsTest, ReportsUseTheLanguageOfTheirMomentAndTheLaterNoticeWins) {
  replies["/api/cloud"] = reply("");
  type(field::FRIEND, "bob");
  perform(act::AddFriend{});
  perform(act::ConnectDevice{"u", "d"});
  // The friend request began in English. Its worker has to look up the language when it reports,
  // not when it starts.
  ARABIC.store(true);  // switched while the workers wait for their replies
  run_threads();
  // The connect worker finished last: its empty notice replaced the friend's.
  EXPECT_EQ(notice().first, "");
  type(field::FRIEND, "bob");
  perform(act::AddFriend{});
  run_threads();
  // The notice of a single worker now stays in place, so its Arabic text can be compared.
  EXPECT_EQ(notice().first, texts::lookup(texts::T(), true, "requestSent"));
}

TEST_F(ActsTest, SettingsThatTheCloudShowsRepublishTheDevice) {
  for (const auto& [key, republished] :
       std::vector<std::pair<std::string, bool>>{{"name", true}, {"friends_can_join", true}, {"vsync", false}}) {
    SCOPED_TRACE(key);
    // Cleared again after the toggle below, so that only the requests made by the worker itself
    // are compared.
    requests.clear();
    perform(act::ToggleSetting{key});
    EXPECT_EQ(threads.size(), republished ? 1u : 0u);
    requests.clear();
    run_threads();
    const std::vector<test::Request> device{{"POST", "/api/cloud", "action=device"}};
    EXPECT_EQ(requests, republished ? device : std::vector<test::Request>{});
  }
}

// The vdd stand-in stays present throughout: it reads ZEPA_SIM_VDD once a process.
TEST_F(ActsTest, TheDriverRunAsksOnlyForTheMissingOnes) {
#ifdef _WIN32
  GTEST_SKIP() << "the drivers are found through the native stand-ins";
#endif
  // `vigem` and `cable` say what is present before the run; `asked` has one entry per elevation
  // prompt, with the names joined by commas.
  struct DriverCase {
    const char* name;
    bool vigem, cable;
    std::vector<std::string> asked;  // the names of each elevated run, in order
  };
  const std::vector<DriverCase> cases{
      {"all present", true, true, {}},
      {"vigem and cable missing", false, false, {"vigem,cable"}},
      {"cable missing", true, false, {"cable"}},
  };
  zepa::test::TempDir dir;
  const std::string registry = os::join_path(dir.utf8(), "registry.txt");
  const std::string log = os::join_path(dir.utf8(), "log.txt");
  zepa::test::EnvGuard vdd{"ZEPA_SIM_VDD", "version=1"};
  zepa::test::EnvGuard registry_guard{"ZEPA_SIM_REGISTRY", registry};
  zepa::test::EnvGuard log_guard{"ZEPA_SIM_LOG", log};
  // The prompt is declined, so no case installs anything and the drivers found stay as the case
  // set them.
  zepa::test::EnvGuard declined{"ZEPA_SIM_ELEVATE", "no"};
  ASSERT_TRUE(drivers::installed("vdd")) << "an earlier test of this process started the vdd stand-in without it";
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.name);
    clear_flags();
    // The log is emptied for each case, or the prompts of an earlier one would be counted again.
    ASSERT_TRUE(os::write_file_atomic(log, ""));
    // The two drivers are detected differently: ViGEm by its service key in the registry, the
    // cable by an output device of that name. In the last case the key exists and only the
    // speakers are listed, so "cable" alone is asked for.
    ASSERT_TRUE(os::write_file_atomic(registry, c.vigem ? "HKLM\tSYSTEM\\CurrentControlSet\\Services\\ViGEmBus\n" : ""));
    zepa::test::EnvGuard outputs{"ZEPA_SIM_OUTPUTS",
                                 std::string("Speakers (ZEPA Sim Audio)") + (c.cable ? ";CABLE Input (ZEPA Sim Cable)" : "")};
    perform(act::InstallDrivers{});
    const bool all = c.asked.empty();
    EXPECT_EQ(threads.size(), all ? 0u : 1u);
    EXPECT_EQ(notice(), (std::pair{english(all ? "driversAll" : "driversWait"), Kind::Info}));
    run_threads();
    // A declined run must not leave its progress file behind either.
    EXPECT_FALSE(os::file_kind(drivers::progress_file()) == os::FileKind::File);
    std::vector<std::string> asked;
    const std::string runas = "runas " + install::launcher() + " drivers ";
    const std::string logged = os::read_file(log).value_or("");
    for (const std::string_view line : text::split(logged, '\n')) {
      // Takes the word after the prefix: a line ending in "drivers vigem,cable" gives
      // "vigem,cable". If no space follows, `find` returns `npos` and `substr` stops at the end of
      // the line. The names are copied into strings, as the views point into `logged`.
      if (line.starts_with(runas)) asked.emplace_back(line.substr(runas.size(), line.find(' ', runas.size()) - runas.size()));
    }
    EXPECT_EQ(asked, c.asked) << logged;
  }
}

TEST_F(ActsTest, ASecondDriverRunWaitsForTheFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "the declined prompt is the native stand-in's; here the real one would start this test program";
#endif
  zepa::test::EnvGuard declined{"ZEPA_SIM_ELEVATE", "no"};
  perform(act::InstallDrivers{});
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(notice(), (std::pair{english("driversWait"), Kind::Info}));
  // Clearing the first notice shows that the second request sets it again, even though it starts
  // no worker.
  clear_flags();
  perform(act::InstallDrivers{});
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(notice(), (std::pair{english("driversWait"), Kind::Info}));
  // The refusal ends the first run and replaces the waiting notice with a problem.
  run_threads();
  EXPECT_EQ(notice(), (std::pair<std::string, Kind>{"Windows permission was not given", Kind::Problem}));
  EXPECT_FALSE(os::file_kind(drivers::progress_file()) == os::FileKind::File);
  // A new worker proves that a refused run makes way for the next one.
  perform(act::InstallDrivers{});
  EXPECT_EQ(threads.size(), 1u);
  // Run to its end, so that no driver run is still waiting when the test is over.
  run_threads();
}

}  // namespace
}  // namespace zepa::ui::native
