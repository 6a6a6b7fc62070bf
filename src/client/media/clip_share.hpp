// The player's side of clipboard sharing: when the clipboard is shared with the host, and the
// watcher callback that sends each new local text.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/input/input.hpp"
#include "client/options.hpp"

namespace zepa::client {

// Shared both ways unless the player only watches or turned it off; through an invite route
// only when the host is trusted.
bool wants_clipboard(const Options& options, bool invite);

// What the watcher does on a change: a text not yet seen gets the next id (the first is 1), is
// sent three times as kind 18 (one may be lost) and reported with "@clip sent".
void send_clipboard_change(const SendPacket& send, std::atomic<std::uint32_t>& counter);

// Starts the process's clipboard watcher with that callback.
void share_clipboard(SendPacket send);

}  // namespace zepa::client
