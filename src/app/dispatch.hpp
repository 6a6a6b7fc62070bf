// The command words and their dispatch: one table, matched exactly, and the one place where a
// failed command becomes a "ZEPA: " line on standard error and exit code 1.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "update/release.hpp"

namespace zepa::app {

using update::VERSION;

// Printed for "help" and after an unknown word; the printer adds the final line feed.
extern const std::string_view USAGE;

// A command takes the arguments after its word. Commands that the table lists as having no
// result always succeed once built.
using Handler = std::function<Status(std::span<const std::string> rest)>;

struct Command {
  std::string_view word;
  Handler run;
};

// Where dispatch writes; the real one is the console, tests capture.
struct Output {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

Output console_output();

// The words "ui" and "setup" must be in the table: with no arguments one of them runs.
// Returns the process's exit code.
int dispatch(std::span<const std::string> arguments, std::span<const Command> table,
             bool setup_rule, const Output& output);

// True when the program file's name, lower-cased, contains "setup".
bool setup_rule(const std::optional<std::string>& program_path);

struct VddArguments {
  std::uint32_t width = 1920, height = 1080;
  std::uint64_t seconds = 5;
};
VddArguments parse_vdd(std::span<const std::string> rest);

// The full table of this program.
std::span<const Command> commands();

}  // namespace zepa::app
