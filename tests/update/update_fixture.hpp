// A scripted update server for the updater's tests: one manifest for every "update_info" and a
// list of chunk replies, with releases signed by make_vectors.py's test key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "update/update.hpp"

namespace zepa::update::fixture {

// STATUS is the process's own record: each test leaves it as it found it for the tests after it
// (under Wine every test runs in one process).
class KeepsStatus : public testing::Test {
 protected:
  ~KeepsStatus() override {
    STATUS.set_available(before_.available);
    STATUS.set_state(before_.state, before_.progress);
  }

 private:
  Progress before_ = STATUS.get();
};

inline constexpr Release RELEASE{"679e7b2221d6d3eb025db68e9596fb3d2811a72974e8acc95f054cfc9e4f59db", "ZEPA-test-rel1"};
inline constexpr std::string_view NEW_PROGRAM = "new program";
inline constexpr std::string_view NEW_SHA = "bed48b44066883c10714d14715a668ac482884f8aaf10d84bce58c6b88ffa8a9";

inline nlohmann::json manifest(std::string_view version, std::uint64_t size, std::string_view sha256,
                               std::string_view sig) {
  return {{"ok", true}, {"version", version}, {"size", size}, {"sha256", sha256}, {"sig", sig}};
}

// Signed "version|11|NEW_SHA" for the two versions the tests use.
inline nlohmann::json signed_release(std::string_view version) {
  return manifest(version, NEW_PROGRAM.size(), NEW_SHA,
                  version == "0.7.4" ? "22d36ab4d6394787448a740a4b16a93800c393ec47fd6cbbe4d33e877375cfb5"
                                       "1886634db6f10e8d0133129840631efb3f2a2eeb9b60df0506efd69d88814801"
                                     : "426ae410472e8e937d63a3d902711a27f76fed4ab662640756b0bfa8d79322ea"
                                       "9a70445a43dad018a1c02645dacd739852f90d044deb07ee1f6ddd49010e4101");
}

inline nlohmann::json empty_release() {
  return manifest("0.7.10", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                  "317a08b5312b15dbea916e0537a6f5d77c93403e9e76ba259c56c3a664837ecc"
                  "6c174163ff726be11166988e6e05436f89734b8c674a6a1f326e61c6f389fb0f");
}

// Correctly signed, but its digest is in upper-case letters.
inline nlohmann::json upper_case_release() {
  return manifest("0.7.10", NEW_PROGRAM.size(), "BED48B44066883C10714D14715A668AC482884F8AAF10D84BCE58C6B88FFA8A9",
                  "39caed72af945443e5db8eca326994624db63664a0e1164f99afd0f9f1b00796"
                  "41a4d922ff80c66d4c71a0af253d160f72b1ed0b55b24d2abd6d74d54681000b");
}

// The signature of 0.7.10 over a manifest that names 0.7.11.
inline nlohmann::json unsigned_release() {
  auto release = signed_release("0.7.10");
  release["version"] = "0.7.11";
  return release;
}

struct FakeServer {
  // A chunk "!text" is refused with that text; "#text" answers "data" as that JSON value.
  FakeServer(nlohmann::json manifest, std::vector<std::string> chunks)
      : manifest(std::move(manifest)), chunks(std::move(chunks)) {}

  Request request() {
    return [this](std::string_view op, const nlohmann::json& arguments) -> Result<nlohmann::json> {
      if (op == "update_info") {
        ++manifests_asked;
        if (!refuse_manifest.empty()) return fail(refuse_manifest);
        return manifest;
      }
      offsets.push_back(arguments.at("offset").get<std::uint64_t>());
      if (next == chunks.size()) return fail("no more chunks");
      const std::string& chunk = chunks[next++];
      if (chunk.starts_with("!")) return fail(chunk.substr(1));
      if (chunk.starts_with("#")) return nlohmann::json{{"ok", true}, {"data", nlohmann::json::parse(chunk.substr(1))}};
      return nlohmann::json{{"ok", true}, {"data", chunk}};
    };
  }

  nlohmann::json manifest;
  std::vector<std::string> chunks;
  std::string refuse_manifest;
  std::size_t next = 0;
  int manifests_asked = 0;
  std::vector<std::uint64_t> offsets;
};

}  // namespace zepa::update::fixture
