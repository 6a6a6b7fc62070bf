/*
 * Makes a randomly named folder and sets an environment variable, each undone by its destructor.
 */
#include "support/temp_dir.hpp"

#include "os/env.hpp"
#include "proto/util.hpp"

namespace zepa::test {

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() /
          ("zepa-test-" + std::to_string(proto::random_u64()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error_code a failed removal, such as of a file still open on Windows, does not throw
  // from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::utf8() const {
  const std::u8string text = path_.u8string();
  return std::string(text.begin(), text.end());
}

// The old value is read before the body overwrites it.
EnvGuard::EnvGuard(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), saved_(os::get_env(name_)) {
  os::set_env(name_, value ? std::optional<std::string_view>(*value) : std::nullopt);
}

EnvGuard::~EnvGuard() {
  os::set_env(name_, saved_ ? std::optional<std::string_view>(*saved_) : std::nullopt);
}

}  // namespace zepa::test
