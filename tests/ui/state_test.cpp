/*
 * Checks the JSON text that state_json makes from a State and from files in the home folder. The
 * fixture points ZEPA_HOME at a temp folder and clears the computer name and port, so a test
 * decides the settings, pairings and labels by writing files before it asks for the document.
 * Checks look for exact pieces of text, which pins member order and number format, and some also
 * parse the result.
 */
#include "ui/state.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;

class StateDocument : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // document is built from it.
  void write(const std::string& name, const std::string& text) { std::ofstream(home_.path() / name) << text; }
  // The document with this PC's network address taken out, which the machine decides.
  std::string document(const State& state) {
    // Requiring "port" right after the address picks the self entry; guests and paired devices
    // also have an ip member, but another member follows it.
    return std::regex_replace(state_json(state), std::regex(R"re("ip":"[^"]*","port")re"), R"("ip":"","port")",
                              std::regex_constants::format_first_only);
  }

  test::TempDir home_;
  test::EnvGuard guard_{"ZEPA_HOME", home_.utf8()};
  test::EnvGuard computer_{"COMPUTERNAME", std::nullopt};
  test::EnvGuard port_{"ZEPA_PORT", std::nullopt};
};

TEST_F(StateDocument, FreshStateGivesTheEmptyDocument) {
  const std::string doc = document(State{});
  const std::string fresh_parts[] = {
      R"({"self":{"name":"ZEPA","ip":"","port":47810},)",
      R"("host":{"running":false,"pin":"","client":"","w":0,"h":0,"fps":0,"encoder":"","out_fps":0.0,"mbps":0.0,"error":"","elapsed":0,"guests":[],"requests":[],"target":"","link":"","link_state":"","link_edge":""},)",
      R"("play":{"running":false,"connected":false,"target":"","w":0,"h":0,"fps":0,"now_fps":0.0,"mbps":0.0,"latency":0.0,"decode":0.0,"net":0.0,"lost":0,"need_pin":false,"waiting":false,"error":"","elapsed":0},"hosts":[],"settings":{"accent":"c9f02e","theme":"dark","lang":"ar",)",
      R"("share_title":""},"paired":[],"cloud":{"status":"off"},"offer":"",)",
      R"("update":{"available":"","current":"0.7.4","progress":0.0,"state":""},"installed":false})",
  };
  // Each search resumes where the last part ended, so the parts must appear in order. Text between
  // them is allowed, which leaves room for the settings between lang and share_title; the size
  // check after the loop rules out text behind the last part.
  std::size_t at = 0;
  for (const std::string& part : fresh_parts) {
    SCOPED_TRACE(part);
    const std::size_t found = doc.find(part, at);
    ASSERT_NE(found, std::string::npos) << doc;
    at = found + part.size();
  }
  EXPECT_EQ(at, doc.size());
  // ordered_json keeps the members as written; plain json would sort them, and the comparison with
  // the order of the settings table would fail.
  const auto parsed = nlohmann::ordered_json::parse(doc);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed["settings"].items()) keys.push_back(key);
  std::vector<std::string> table;
  for (const auto& key : settings::keys()) table.emplace_back(key.name);
  EXPECT_EQ(keys, table);
}

TEST_F(StateDocument, FloatsHaveOneDecimalAndNonFiniteIsZero) {
  // 0.05f is stored slightly above 0.05 and rounds up to 0.1, while -1.25 is exact, a tie that
  // goes to the even digit and gives -1.2. NaN and infinity have no JSON form and become a bare 0.
  const std::pair<float, std::string> cases[] = {
      {59.96f, "60.0"}, {0.04f, "0.0"}, {0.05f, "0.1"}, {12.0f, "12.0"}, {-1.25f, "-1.2"},
      {std::numeric_limits<float>::quiet_NaN(), "0"}, {std::numeric_limits<float>::infinity(), "0"},
      {-std::numeric_limits<float>::infinity(), "0"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json_float(value), text);
  }
  State state;
  state.host.out_fps = 59.96f;
  state.play.latency = std::nanf("");
  const std::string doc = document(state);
  EXPECT_NE(doc.find(R"("out_fps":60.0,)"), std::string::npos);
  EXPECT_NE(doc.find(R"("latency":0,)"), std::string::npos);
}

TEST_F(StateDocument, TextsAreEscapedAndTheDocumentStaysOneValidLine) {
  State state;
  state.host.client = "10.0.0.2";
  // Five flags are given and six come out: kbm is true here with mouse set and kb not. The newline
  // in the name becomes a space, while the quote is escaped.
  state.host.guests.push_back({"7", "10.0.0.2", "Sa\"m\nX", false, true, false, false, true});
  state.host.requests.push_back({"8", "10.0.0.3", "back\\slash", false});
  state.hosts.push_back({"192.168.1.20:47810", "Den\tPC"});
  state.offer = "ZEPA-ABCD";
  write("settings.txt", "name=My \"PC\"\n");
  const std::string doc = document(state);
  EXPECT_EQ(doc.find('\n'), std::string::npos);
  EXPECT_NE(doc.find(R"({"token":"7","ip":"10.0.0.2","name":"Sa\"m X","kbm":true,"kb":false,"mouse":true,"pad":false,"owner":false,"net":true})"),
            std::string::npos);
  EXPECT_NE(doc.find(R"("requests":[{"token":"8","ip":"10.0.0.3","name":"back\\slash","net":false}])"), std::string::npos);
  EXPECT_NE(doc.find(R"("hosts":[{"addr":"192.168.1.20:47810","name":"Den PC"}])"), std::string::npos);
  EXPECT_NE(doc.find(R"("self":{"name":"My \"PC\"")"), std::string::npos);
  EXPECT_NE(doc.find(R"("offer":"ZEPA-ABCD")"), std::string::npos);
  const auto parsed = nlohmann::json::parse(doc);
  EXPECT_EQ(parsed["host"]["guests"][0]["name"], "Sa\"m X");
}

TEST_F(StateDocument, SelfNamePrefersTheSettingThenTheComputer) {
  // Sets what the fixture cleared, until this test ends; the settings file written below then wins
  // over it.
  test::EnvGuard computer("COMPUTERNAME", "DESK-7");
  EXPECT_NE(document(State{}).find(R"("self":{"name":"DESK-7")"), std::string::npos);
  write("settings.txt", "name=Lounge\n");
  EXPECT_NE(document(State{}).find(R"("self":{"name":"Lounge")"), std::string::npos);
}

TEST_F(StateDocument, ElapsedCountsOnlyWithAGuestOrAConnection) {
  State state;
  // Starts set back in time spare the test a wait. The result is in whole seconds, so the moments
  // the test itself takes do not show.
  state.host.started = os::MonotonicClock::now() - 5s;
  state.play.started = os::MonotonicClock::now() - 7s;
  auto elapsed = [&](const char* side) {
    return nlohmann::json::parse(document(state))[side]["elapsed"].get<int>();
  };
  EXPECT_EQ(elapsed("host"), 0);  // streaming, but no guest
  EXPECT_EQ(elapsed("play"), 0);  // not connected
  state.host.client = "10.0.0.2";
  state.play.connected = true;
  EXPECT_EQ(elapsed("host"), 5);
  EXPECT_EQ(elapsed("play"), 7);
}

TEST_F(StateDocument, PairedDevicesAreSortedWithTheirLabels) {
  const std::string key(64, 'a');
  // The ids come out as 4, 17, 30, in number order; sorted as text, 4 would be last.
  write("paired.txt", "30 " + key + "\n4 " + key + "\n17 " + key + "\n");
  // A plus sign before the time is accepted. Device 99 has a label but no pairing, so it is left
  // out.
  write("paired_labels.txt",
        "4 10.0.0.4|100\r\n"
        "17 10.0.0.17\n"      // no "|": neither ip nor since
        "4 10.0.0.44|+1700000000\n"  // a later line replaces the earlier
        "30\n"
        "99 10.0.0.99|5\n");
  EXPECT_NE(document(State{}).find(
                R"("paired":[{"id":"4","ip":"10.0.0.44","since":1700000000},{"id":"17","ip":"","since":0},{"id":"30","ip":"","since":0}])"),
            std::string::npos);
  // A time that is not a number gives 0, while the address on the same line still counts.
  write("paired_labels.txt", "4 10.0.0.4|soon\n");
  EXPECT_NE(document(State{}).find(R"({"id":"4","ip":"10.0.0.4","since":0})"), std::string::npos);
}

}  // namespace
}  // namespace zepa::ui
