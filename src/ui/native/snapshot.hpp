// The bridge between the window and the control process: the state document taken into the
// record (with the minute of stream history the statistics card draws), one command route
// run in process, and the notice and two flags through which other threads report back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

enum class Kind : std::uint8_t { Info = 0, Problem = 1 };

// The current notice; an empty text means none. Lock `mutex` for each read or change.
struct Note {
  std::mutex mutex;
  std::string text;
  Kind kind = Kind::Info;
};
// Never destroyed: detached workers may report after `main` has returned.
extern Note& NOTE;
// Set by the account workers (the account view gives way to the main view) and the scan
// worker (the scan has finished); the next snapshot takes each setting exactly once.
extern std::atomic<bool>& GO_MAIN;
extern std::atomic<bool>& SCAN_DONE;
// Set by the deletion worker: the account panel goes back to its first mode.
extern std::atomic<bool>& ACCOUNT_RESET;

// At most this many history samples, one a second.
inline constexpr std::size_t HISTORY = 60;

// Takes the state document into `app`, holding the state's lock only while it is written;
// true when its text changed (the caller repaints). Window thread only.
bool snapshot(App& app);

// A JSON text as the window reads it: invalid UTF-8 replaced first (one bad byte must not
// discard the document), nesting bounded; null when it is not one JSON value.
Json parse_lenient(std::string_view text);

// Every route the window calls, in process on the calling thread; the reply's body. Tests put
// their own in to record the requests and answer with canned replies.
using RouteCall = std::function<std::string(const StatePtr& state, std::string_view method, const std::string& path,
                                            const std::string& body)>;
extern RouteCall ROUTE_CALL;

// Runs one route through ROUTE_CALL with "POST" and a form body; the reply's body parsed, null
// on any failure.
Json post(const StatePtr& state, const std::string& path, const std::string& body);

// Replaces the notice and wakes the window; any thread.
void note(std::string text, Kind kind);

}  // namespace zepa::ui::native
