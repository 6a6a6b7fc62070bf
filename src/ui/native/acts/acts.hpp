// The Acts' own steps by area, each run as perform.hpp says; a function gives none for an Act
// that is not of its area.
#pragma once

#include <optional>

#include "ui/native/perform.hpp"

namespace zepa::ui::native {

// Sharing, invites, guests, playing, the scan, the offer (share.cpp).
std::optional<Then> share_steps(const Act& act, const ActContext& context);
// Signing in and the account panels (account.cpp).
std::optional<Then> account_steps(const Act& act, const ActContext& context);
// Settings, language, drivers, updates and the installation (settings.cpp).
std::optional<Then> settings_steps(const Act& act, const ActContext& context);
// The games view and quitting (games.cpp).
std::optional<Then> games_steps(const Act& act, const ActContext& context);

}  // namespace zepa::ui::native
