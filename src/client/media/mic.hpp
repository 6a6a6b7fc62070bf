// The player's microphone thread: when it runs, and starting it.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "client/input/input.hpp"
#include "client/options.hpp"

namespace zepa::client {

// The microphone goes to the host when asked for, unless the player only watches; through an
// invite route only when the host is trusted.
bool wants_microphone(const Options& options, bool invite);

// Records the system's microphone until `stop` is raised, each chunk sent as kind 19, and
// prints "Microphone: on". A failure is reported as "[mic] cannot record the microphone: {}"
// on standard error, then "@mic error"; the session goes on without a microphone.
std::thread start_microphone(std::shared_ptr<const std::atomic<bool>> stop, SendPacket send);

}  // namespace zepa::client
