// Test fixtures: a temporary folder removed at the end, and an environment variable that is
// restored when the guard ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zepa::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path as UTF-8 text, as the os:: file functions take it.
  std::string utf8() const;

 private:
  std::filesystem::path path_;
};

class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace zepa::test
