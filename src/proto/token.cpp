#include "proto/token.hpp"

#include <map>
#include <mutex>
#include <string>

#include "core/text.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"
#include "proto/util.hpp"

namespace zepa::client {
namespace {

constexpr std::string_view FILE_NAME = "client_token.txt";
// Rounds of reading and publishing before the process settles for its token in memory; each
// round that fails means another process changed the file meanwhile.
constexpr int ROUNDS = 8;

// Tokens this process has seen or minted, by file path (tests change the folder).
struct Memory {
  std::mutex mutex;
  std::map<std::string, std::uint64_t> tokens;
};

Memory& memory() {
  static Memory instance;
  return instance;
}

enum class Found { Token, Missing, Malformed, Unreadable };

struct Reading {
  Found found;
  std::uint64_t token = 0;
};

Reading read_token(const std::string& path) {
  const auto bytes = os::read_file(path);
  if (!bytes) return {os::not_found(bytes.error()) ? Found::Missing : Found::Unreadable};
  if (const auto token = parse_token(*bytes)) return {Found::Token, *token};
  return {Found::Malformed};
}

// Moves a malformed file out of the way instead of writing over it: if another process has
// just published its token there, that token is put back rather than replaced. False when
// the folder refuses the change.
bool clear_malformed(const std::string& path) {
  const std::string aside = path + ".bad-" + std::to_string(proto::random_u64());
  if (const Status moved = os::rename_file(path, aside); !moved) return os::not_found(moved.error());
  const auto bytes = os::read_file(aside);
  if (bytes && parse_token(*bytes)) (void)os::write_file_new(path, *bytes);
  (void)os::remove_file(aside);
  return true;
}

}  // namespace

std::optional<std::uint64_t> parse_token(std::string_view text) { return text::parse_u64(text::trim(text)); }

std::uint64_t client_token() {
  const std::string path = proto::config_file(FILE_NAME);
  Memory& state = memory();
  std::lock_guard lock(state.mutex);
  const auto keep = [&](std::uint64_t token) {
    state.tokens[path] = token;
    return token;
  };
  // The token of this process: the one it already has, else a fresh odd one.
  const auto own = [&]() {
    const auto known = state.tokens.find(path);
    return known != state.tokens.end() ? known->second : keep(proto::random_u64() | 1);
  };

  for (int round = 0; round < ROUNDS; ++round) {
    const Reading reading = read_token(path);
    switch (reading.found) {
      case Found::Token:
        return keep(reading.token);
      case Found::Unreadable:
        return own();
      case Found::Missing: {
        const std::uint64_t token = own();
        const Status written = os::write_file_new(path, std::to_string(token));
        if (written || !os::already_exists(written.error())) return token;
        break;  // another process was first: read its token
      }
      case Found::Malformed:
        if (!clear_malformed(path)) return own();
        break;
    }
  }
  return own();
}

}  // namespace zepa::client
