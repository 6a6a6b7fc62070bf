// The three outside drivers a host can use ("vdd", "vigem", "cable"): whether each is present,
// installing missing ones through an elevated copy of the program, and that copy's "drivers"
// command, which reports every stage as a progress line. Blocking; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::drivers {

// One stage of one driver, as "NAME STAGE" or "NAME fail MESSAGE" and a line feed: "download",
// "verify", "install", "done", or "fail" with the message (its CR and LF as blanks).
struct ProgressLine {
  std::string name, stage, message;
};
std::string format_line(const ProgressLine& line);
// A line without its line feed; nothing without a blank after the name.
std::optional<ProgressLine> parse_line(std::string_view line);

// Where a front end lets the elevated copy report: "zepa-drivers-PID.txt" in the temporary
// folder.
std::string progress_file();

// The driver answers its presence check; an unknown name is never present. "cable"
// initialises COM on the calling thread.
bool installed(std::string_view name);

// Starts `program` elevated ("runas") as `drivers NAME,NAME "PROGRESS"` and waits without limit
// for it to end; its exit code is not looked at. Fails only with "Windows permission was not
// given" when the start is refused. Natively the elevation is the stand-in's (ZEPA_SIM_ELEVATE).
Status install_elevated(std::string_view program, std::span<const std::string> names,
                        std::string_view progress_path);

// The parameters of that start: "drivers", the names joined by ",", and the quoted path.
std::string elevated_parameters(std::span<const std::string> names, std::string_view progress_path);

// The "drivers" command: a comma-separated list of names, optionally the progress file path.
// Always succeeds; each driver's failure is only a progress line.
Status command(std::span<const std::string> rest);

// The first file named `name` (ASCII case ignored) below `folder`, depth first; links to
// folders are not followed.
std::optional<std::string> find_file(std::string_view folder, std::string_view name);

// Lower-case hexadecimal SHA-256 of the file, "" when it cannot be read.
std::string sha256_of(std::string_view path);

}  // namespace zepa::drivers
