// Every account action of both front ends, named by the form field `action`: the cloud
// client's calls, and "connect", which asks the cloud to broker a connection to a device and
// starts the player child on the link it gives. Blocks its caller for the cloud's answer
// (up to its 15 s) without holding the state's mutex; any thread, several at once.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "ui/cloud/services.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

using Form = std::map<std::string, std::string>;

inline constexpr std::string_view NOT_SET_UP = "ZEPA accounts are not set up";
inline constexpr std::string_view UNKNOWN_ACTION = "unknown action";
inline constexpr std::string_view UNEXPECTED = "the ZEPA server sent something unexpected";

Status cloud_action(const StatePtr& state, const Form& form, Services& services = process_services());

// {"name", "host"} of cloud::device, a missing member null: the id is the account's key for
// this PC, which the server knows from the sign-in, and is never sent with it.
nlohmann::json device_fields();

// "view"."user" of the client's account document; empty when either is missing or no text.
std::string cloud_view_user(const cloud::Cloud& client);

}  // namespace zepa::ui
