// What the control process says to its children: the player child's arguments from the player
// form, and every HostCommandLine the host child is sent (written by ui::host_command). Pure
// text work; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zepa::ui {

// "play", the target, "--no-prompt", "--use-settings", and "--pin" with a PIN of 1..999999
// written without leading zeros when the form has one (any other PIN is ignored). An invite,
// a link or a connect link goes as typed; anything else must be an IP address, with or without
// a port (the session port then), and goes in its canonical form. Host names are never looked
// up: "bad address".
Result<std::vector<std::string>> play_args(const std::map<std::string, std::string>& form);

// The HostCommandLines, without their "\n".
namespace host_line {
// Window 0 with an empty exe is the whole screen; the blank after the 0 stays.
std::string share(std::int64_t window, std::string_view exe);
// A pending request or a streaming guest; `action` is "accept", "deny" or "kick".
std::string guest(std::string_view action, std::string_view token);
std::string kbm(std::string_view token, bool on);
// kind 'k' keyboard, 'm' mouse, 'p' pads.
std::string perm(std::string_view token, char kind, bool on);
inline constexpr std::string_view LINK_NEW = "link new";
inline constexpr std::string_view LINK_OFF = "link off";
// room: 32 hexadecimal digits, secret: 64, as the cloud event gives them.
std::string cloud(std::string_view room, std::string_view secret, bool own, std::string_view relay,
                  std::string_view user);
}  // namespace host_line

// The file name the game starter shares while it waits for the game's window.
inline constexpr std::string_view WAITING_FOR_GAME = "waiting-for-game.zepa";

}  // namespace zepa::ui
