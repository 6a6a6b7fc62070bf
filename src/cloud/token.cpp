#include "cloud/cloud.hpp"

#include "core/text.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"

namespace zepa::cloud {
namespace {

std::string token_path() { return proto::config_file("cloud_session.bin"); }

}  // namespace

std::optional<std::string> load_token() {
  auto blob = os::read_file(token_path());
  if (!blob) return std::nullopt;
  auto token = protect(*blob, Direction::Unprotect);
  if (!token || !text::valid_utf8(*token)) return std::nullopt;
  return token;
}

void save_token(const std::optional<std::string>& token) {
  // A token that cannot be sealed is not kept, and no older one survives it either.
  const auto blob = token ? protect(*token, Direction::Protect) : std::nullopt;
  if (blob) {
    (void)os::write_file_atomic(token_path(), *blob);
  } else {
    (void)os::remove_file(token_path());
  }
}

}  // namespace zepa::cloud
