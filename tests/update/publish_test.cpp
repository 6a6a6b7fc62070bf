/*
 * Drives publish() against an in-memory server and console, and settle() against a list of
 * statuses. The program's version, the cloud connection and the code are settled before the first
 * request; the server's key is checked from the answer to publish_begin, before a chunk goes out.
 * Desk records requests, stored bytes and printed text, and a test changes its fields to cause a
 * refusal.
 */
#include "update/publish.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/crypto.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"
#include "update/manifest.hpp"
#include "web/http.hpp"

namespace zepa::update {
namespace {

using nlohmann::json;

// A publishing server that keeps what it is sent, and the console the command talks to.
struct Desk {
  zepa::test::TempDir dir;
  std::string program = os::join_path(dir.utf8(), "zepa.exe");
  // The line end is part of the program's output, so publish() has to compare the version without
  // it.
  std::string reported = "0.7.4\r\n";
  bool cloud = true;
  std::string public_key{RELEASE_KEY};
  std::vector<std::string> typed = {" 123 456 "};
  std::vector<json> requests;
  std::string printed;
  std::string stored;

  // The callbacks hold a pointer to this Desk and read its fields when called, so it must outlive
  // them and stay in place.
  PublishIo io() {
    PublishIo io;
    io.run_version = [this](const std::string& path) -> Result<std::string> {
      EXPECT_EQ(path, program);
      return reported;
    };
    io.connect = [this]() -> std::optional<Request> {
      if (!cloud) return std::nullopt;
      return Request([this](std::string_view op, const json& arguments) -> Result<json> {
        json request = arguments;
        request["op"] = op;
        requests.push_back(request);
        if (op == "publish_begin") return json{{"ok", true}, {"public", public_key}, {"upload", "u1"}};
        if (op == "publish_chunk") {
          // Each chunk must begin where the stored bytes end, so a gap, an overlap or a repeat
          // shows.
          EXPECT_EQ(arguments["offset"].get<std::size_t>(), stored.size());
          stored += *b64_decode(arguments["data"].get<std::string>());
        }
        return json{{"ok", true}};
      });
    };
    io.read_line = [this]() -> Result<std::string> {
      if (typed.empty()) return fail("the input ended");
      std::string line = typed.front();
      typed.erase(typed.begin());
      return line;
    };
    io.print = [this](std::string_view text) { printed += text; };
    return io;
  }
};

TEST(Publish, SendsTheProgramInChunksWithProgress) {
  Desk desk;
  // 300001 bytes make two chunks of 150000 and one of a single byte. The pattern below repeats
  // every 256 bytes, which does not divide 150000, so swapped chunks would change the content.
  std::string bytes(300001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(os::write_file_atomic(desk.program, bytes));
  const std::string digest = hex(crypto::sha256(crypto::bytes_of(bytes)));

  ASSERT_TRUE(publish(desk.program, "0.7.4", "", desk.io()));
  EXPECT_EQ(desk.stored, bytes);
  ASSERT_EQ(desk.requests.size(), 5u);
  EXPECT_EQ(desk.requests[0],
            (json{{"op", "publish_begin"}, {"code", "123456"}, {"version", "0.7.4"}, {"size", 300001}, {"sha256", digest}}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(desk.requests[1 + i]["offset"], 150000 * i);
    EXPECT_EQ(desk.requests[1 + i]["upload"], "u1");
  }
  // 150000 is a multiple of three: 50000 groups of four digits, without padding.
  EXPECT_EQ(desk.requests[1]["data"].get<std::string>().size(), 200000u);
  EXPECT_EQ(desk.requests[1]["data"], web::base64(crypto::bytes_of(std::string_view(bytes).substr(0, 150000))));
  EXPECT_EQ(desk.requests[4], (json{{"op", "publish_end"}, {"upload", "u1"}}));
  // Percentages are cut, not rounded: 150000 of 300001 shows 49 and 300000 shows 99. The carriage
  // return lets each one overwrite the last on a console.
  EXPECT_EQ(desk.printed, "Code from \"ZEPA Publish\" in your authenticator: \rsending 49%\rsending 99%\rsending 100%\n"
                          "published ZEPA 0.7.4 (300001 bytes, sha256 " + digest +
                              "); every ZEPA will update within a few hours\n");
}

TEST(Publish, CodeGivenAsArgumentKeepsInnerBlanks) {
  Desk desk;
  ASSERT_TRUE(os::write_file_atomic(desk.program, ""));
  ASSERT_TRUE(publish(desk.program, "0.7.4", " 123 456 ", desk.io()));
  // Blanks around the argument are trimmed and the inner one stays, whereas the same text typed at
  // the prompt is sent as 123456.
  EXPECT_EQ(desk.requests[0]["code"], "123 456");
  ASSERT_EQ(desk.requests.size(), 2u);  // no chunk for an empty file
  EXPECT_EQ(desk.printed.substr(0, 1), "\n");
}

TEST(Publish, RefusalsStopBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::function<void(Desk&)> change;
    std::string message;
    std::size_t requests;
  };
  // The key case counts one request because the key arrives in the answer to publish_begin; the
  // others fail before that.
  const Case cases[] = {
      {"other version", [](Desk& d) { d.reported = "0.7.4\n"; }, " is version 0.7.4, not 0.7.5", 0},
      {"no cloud", [](Desk& d) { d.cloud = false; }, "set cloud_server and cloud_key in the settings first", 0},
      {"upper-case key", [](Desk& d) {
         for (char& c : d.public_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "the server's publish key is not the one built into ZEPA (was publishing set up again?)", 1},
      {"no code", [](Desk& d) { d.typed.clear(); }, "the input ended", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desk desk;
    ASSERT_TRUE(os::write_file_atomic(desk.program, "program"));
    c.change(desk);
    const std::string version = std::string(c.what) == "other version" ? "0.7.5" : "0.7.4";
    const Status result = publish(desk.program, version, "", desk.io());
    ASSERT_FALSE(result);
    // Just the end is compared, as the version message has more text in front.
    EXPECT_TRUE(result.error().message.ends_with(c.message)) << result.error().message;
    EXPECT_EQ(desk.requests.size(), c.requests);
  }
}

TEST(Publish, SettleStopsOnAnAnswerOrAfterAHundredTries) {
  struct Case {
    std::vector<std::string> statuses;
    int pauses;
  };
  const Case cases[] = {
      {{"connecting", "connecting", "signed-out"}, 2},
      {{"awaiting"}, 0},
      {{"offline", "on"}, 1},
      {{"offline"}, 100},
  };
  for (const Case& c : cases) {
    int read = 0, pauses = 0;
    // The last status repeats once the list runs out, so a lone "offline" lasts until the limit of
    // 100 pauses. "connecting" and "offline" cause a pause; the other statuses listed end the wait
    // at once.
    settle([&] { return c.statuses[std::min<std::size_t>(read++, c.statuses.size() - 1)]; }, [&] { ++pauses; });
    EXPECT_EQ(pauses, c.pauses);
  }
}

}  // namespace
}  // namespace zepa::update
