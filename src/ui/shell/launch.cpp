/*
 * Checks the device and game of a shortcut, then has a running control process connect to them. If
 * none answers, this process leaves them as a pending launch and becomes the control process
 * itself.
 */
#include "ui/mod.hpp"

#include <algorithm>
#include <string_view>

#include "games/games.hpp"
#include "ui/control.hpp"
#include "ui/state.hpp"

namespace zepa::ui {
namespace {

constexpr std::size_t MAX_DEVICE = 32;

bool valid_device(std::string_view device) {
  return !device.empty() && device.size() <= MAX_DEVICE &&
         std::all_of(device.begin(), device.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

std::string connect_form(std::string_view device, std::string_view game) {
  std::string form = "action=connect&device=" + std::string(device) + "&game=";
  // Only the colon is escaped, so any other character a game id may hold has to be one that a form
  // takes as it is.
  for (char c : game) form += c == ':' ? std::string("%3A") : std::string(1, c);
  return form;
}

}  // namespace

Status launch_game(const std::string& device, const std::string& game) {
  if (!valid_device(device) || !games::valid_id(game)) return fail("that shortcut is damaged; make it again from ZEPA");
  // A running control process asks the cloud itself and keeps its window where it is.
  if (ask_running_zepa("/api/cloud", connect_form(device, game))) return ok();
  // Both must be set before run, which takes the launch during its start.
  PENDING_LAUNCH.put({device, game});
  START_HIDDEN = true;
  return run(false);
}

}  // namespace zepa::ui
