/*
 * Turns the program's arguments into one command run and one exit code. The first argument is
 * looked up in the table and the rest go to its handler; with no arguments, the setup_rule flag
 * chooses between the setup window and the normal one. Failures from handlers and unknown words
 * meet in the same Status, so both are reported in one place through the caller's Output. The
 * usage text and the parser for the vdd command's arguments are also kept here.
 */
#include "app/dispatch.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "os/console.hpp"
#include "os/env.hpp"

namespace zepa::app {

const std::string_view USAGE =
    "ZEPA - play your gaming PC from any other device over the local network\n"
    "\n"
    "USAGE\n"
    "  zepa                          Open the ZEPA window.\n"
    "  zepa host                     Run on the gaming PC. Shows the PIN and waits.\n"
    "  zepa play [ip] [options]      Run on the device you play on. Without an IP it searches the network.\n"
    "\n"
    "PLAY OPTIONS\n"
    "  --pin <number>        PIN shown on the PC (only needed the first time)\n"
    "  --res <WxH>           Stream resolution, e.g. 1920x1080 (default: this screen)\n"
    "  --fps <number>        Frame rate (default: this screen's refresh rate)\n"
    "  --bitrate <Mbps>      Video bitrate (default: automatic)\n"
    "  --fullscreen          Start in fullscreen\n"
    "  --no-gamepad          Do not forward controllers\n"
    "  --view-only           Watch only, send no input\n"
    "  --h264                Use H.264 even if this device can decode HEVC\n"
    "  --overlay             Show live numbers on top of the game\n"
    "  --fixed-bitrate       Do not lower the bitrate when the network struggles\n"
    "  --no-capture-keys     Leave the Windows key and Alt+Tab to this device\n"
    "  --no-clipboard        Do not share copied text with the PC\n"
    "  --mic                 Send this device's microphone to the PC\n"
    "  --full-color          Full-colour 4:4:4 (sharp text) if this device can show it\n"
    "  --use-settings        Use everything saved in the ZEPA window's settings\n"
    "\n"
    "IN THE PLAYER (hold Ctrl+Alt+Shift)\n"
    "  Q quit    F fullscreen    M game-mouse mode (for mouse-look games)";

Output console_output() {
  return Output{[](std::string_view text) { (void)os::write_stdout(text); },
                [](std::string_view text) { (void)os::write_stderr(text); }};
}

namespace {

// The match is exact and case-sensitive, and the first entry wins, so a second entry with the same
// word would not be reached.
const Command* find(std::span<const Command> table, std::string_view word) {
  for (const Command& command : table) {
    if (command.word == word) return &command;
  }
  return nullptr;
}

}  // namespace

int dispatch(std::span<const std::string> arguments, std::span<const Command> table,
             bool setup_rule, const Output& output) {
  Status status;
  if (arguments.empty()) {
    const Command* command = find(table, setup_rule ? "setup" : "ui");
    status = command->run({});
  } else if (const Command* command = find(table, arguments.front())) {
    // The handler doesn't see its own word: "play 10 --mic" reaches it as "10", "--mic".
    status = command->run(arguments.subspan(1));
  } else {
    // The usage text travels inside the error, so after a mistyped word it goes to standard error
    // with exit code 1, whereas "help" prints it to standard output.
    status = fail(fmt::format("unknown command \"{}\"\n\n{}", arguments.front(), USAGE));
  }
  if (status) return 0;
  output.err(fmt::format("ZEPA: {}\n", status.error().message));
  return 1;
}

bool setup_rule(const std::optional<std::string>& program_path) {
  if (!program_path) return false;
  const std::string_view name = os::file_name(*program_path);
  if (name.empty()) return false;
  // Lower-casing first lets "ZEPA-Setup.exe" match. The word may stand anywhere in the name, so
  // renaming the program file changes what a start without arguments opens.
  return text::ascii_lower(text::utf8_lenient(name)).find("setup") != std::string::npos;
}

// Input that doesn't parse is not an error here; the defaults stay. Size and seconds are judged
// separately, so a bad size still leaves a good duration in force.
VddArguments parse_vdd(std::span<const std::string> rest) {
  VddArguments parsed;
  if (!rest.empty()) {
    const std::string_view size = rest[0];
    // Only a lower-case x separates the numbers: "1280x720" gives 1280 and 720, while "1280X720"
    // has no split point and keeps 1920x1080.
    const std::size_t split = size.find('x');
    if (split != std::string_view::npos) {
      const auto width = text::parse_u32(size.substr(0, split));
      const auto height = text::parse_u32(size.substr(split + 1));
      // A half-good size never mixes a parsed value with a default.
      if (width && height) parsed.width = *width, parsed.height = *height;
    }
  }
  if (rest.size() > 1) {
    if (const auto seconds = text::parse_u64(rest[1])) parsed.seconds = *seconds;
  }
  return parsed;
}

}  // namespace zepa::app
