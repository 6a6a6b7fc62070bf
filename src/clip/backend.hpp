// What each platform's clipboard file provides to the shared clipboard code.
#pragma once

#include <optional>
#include <string>

namespace zepa::clip::backend {

std::optional<std::string> read();
// Replaces the clipboard's contents with the text; failures are silent.
void write(const std::string& text);
// Starts the detached watcher thread, which calls `changed` for every change.
void start_watcher();

}  // namespace zepa::clip::backend

namespace zepa::clip {
// Called by the watcher: waits 80 ms for the writer to finish, then calls the callback.
void changed();
}  // namespace zepa::clip
