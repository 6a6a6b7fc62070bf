/*
 * Translates the children's status lines into the fields of HostState and PlayState. Each line is
 * matched against a table by its leading bytes, and the entry's handler reads key=value pairs or
 * free text from the rest. Lines that match no entry are ignored, and missing or malformed numbers
 * read as 0. The handlers take no lock themselves, so the caller must guard the state.
 */
#include "ui/child/intake.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "core/text.hpp"

namespace zepa::ui {
namespace {

// The length of the shortest leads in the host table, such as "@ended". A shorter new lead would
// need a smaller value here, or its bare line would be dropped.
constexpr std::size_t SHORTEST_HOST_LINE = 6;
// The length of "@stats ", the shortest lead in the player table.
constexpr std::size_t SHORTEST_PLAY_LINE = 7;
constexpr std::string_view NAME_KEY = "name=";

// Read as a number, so a missing, malformed or out-of-range value is off, as is any number other
// than 1.
bool flag(const Pairs& map, std::string_view key) { return get<std::uint8_t>(map, key) == 1; }

// The guest's own kb, mouse and pad keys are exact: only "1" is on.
bool permission(const Pairs& map, std::string_view key, bool absent) {
  const auto found = map.find(key);
  return found == map.end() ? absent : found->second == "1";
}

// Called before an entry is added, which keeps tokens unique in the guest and request lists.
template <class List>
void remove_token(List& list, std::string_view token) {
  std::erase_if(list, [&](const auto& entry) { return entry.token == token; });
}

std::string first_ip(const std::vector<GuestInfo>& guests) { return guests.empty() ? std::string() : guests.front().ip; }

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// The first rule that fits; an edge never replaces a relay.
void on_link(HostState& host, std::string_view rest) {
  // The keys are told apart by how the text begins, while the two states further down may stand
  // anywhere in it. After "relay=eu" the edge is "relay:eu", and a later "edge=" line leaves it
  // alone.
  if (rest.starts_with("relay=")) {
    host.link_edge = fmt::format("relay:{}", text::trim(rest.substr(6)));
  } else if (rest.starts_with("edge=")) {
    if (!host.link_edge.starts_with("relay:")) host.link_edge = trimmed(rest.substr(5));
  } else if (rest.starts_with("url=")) {
    host.link = trimmed(rest.substr(4));
    host.link_state = "on";
  } else if (rest.starts_with("error=")) {
    // The old address is dropped with the error, so `link` does not keep one that the state
    // reports as failed.
    host.link.clear();
    host.link_state = fmt::format("error:{}", text::trim(rest.substr(6)));
  } else if (rest.find("state=starting") != std::string_view::npos) {
    host.link_state = "starting";
    // Forgetting the relay here lets the next "edge=" line be stored again.
    host.link_edge.clear();
  } else if (rest.find("state=off") != std::string_view::npos) {
    host.link.clear();
    host.link_state.clear();
  }
}

// Missing kb and mouse keys fall back to kbm, and a missing pad key means on: "token=a kbm=1
// mouse=0 name=Al" gives keyboard on, mouse off and pads on.
void on_guest(HostState& host, std::string_view rest) {
  const auto [map, name] = with_name(rest);
  const bool kbm = flag(map, "kbm");
  GuestInfo guest{get<std::string>(map, "token"),
                  get<std::string>(map, "ip"),
                  std::string(name),
                  permission(map, "kb", kbm),
                  permission(map, "mouse", kbm),
                  permission(map, "pad", true),
                  flag(map, "owner"),
                  flag(map, "net")};
  // A repeated token replaces the old entry and moves it to the end of the list, so the guest at
  // the front, whose address becomes `client`, can change.
  remove_token(host.guests, guest.token);
  host.guests.push_back(std::move(guest));
  host.client = first_ip(host.guests);
}

// Which host line a line is, by its exact leading bytes; the handler gets the rest.
struct HostLine {
  std::string_view lead;
  void (*apply)(HostState&, std::string_view rest);
};

// The blank at the end of a lead keeps it from matching a longer word. "@ended" has none because
// it comes without values, and the text after it is ignored.
constexpr HostLine HOST_LINES[] = {
    {"@host ", [](HostState& host, std::string_view rest) { host.pin = get<std::string>(pairs(rest), "pin"); }},
    {"@stream ",
     [](HostState& host, std::string_view rest) {
       const Pairs map = pairs(rest);
       host.w = get<std::uint32_t>(map, "w");
       host.h = get<std::uint32_t>(map, "h");
       host.fps = get<std::uint32_t>(map, "fps");
       // Repeated stream lines, such as after a change of size, keep the first start time;
       // "@ended" resets it for the next stream.
       if (!host.started) host.started = os::MonotonicClock::now();
     }},
    {"@guest ", on_guest},
    {"@left ",
     [](HostState& host, std::string_view rest) {
       remove_token(host.guests, get<std::string>(pairs(rest), "token"));
       // Recomputed after the removal: the next guest's address takes over, or an empty string
       // when nobody is left.
       host.client = first_ip(host.guests);
     }},
    {"@request ",
     [](HostState& host, std::string_view rest) {
       const auto [map, name] = with_name(rest);
       RequestInfo request{get<std::string>(map, "token"), get<std::string>(map, "ip"), std::string(name),
                           flag(map, "net")};
       // A repeated request replaces the earlier one with the same token instead of being listed
       // twice.
       remove_token(host.requests, request.token);
       host.requests.push_back(std::move(request));
     }},
    {"@resolved ",
     [](HostState& host, std::string_view rest) {
       remove_token(host.requests, get<std::string>(pairs(rest), "token"));
     }},
    {"@perm ",
     [](HostState& host, std::string_view rest) {
       const Pairs map = pairs(rest);
       const std::string token = get<std::string>(map, "token");
       const auto guest = std::find_if(host.guests.begin(), host.guests.end(),
                                       [&](const GuestInfo& g) { return g.token == token; });
       // A token not in the list is ignored; this line changes guests but does not add them.
       if (guest == host.guests.end()) return;
       // All three are overwritten, and a missing key means off here, unlike in the guest line
       // with its fallbacks.
       guest->kb = flag(map, "kb");
       guest->mouse = flag(map, "mouse");
       guest->pad = flag(map, "pad");
     }},
    {"@target ", [](HostState& host, std::string_view rest) { host.target = get<std::string>(pairs(rest), "state"); }},
    {"@encoder ", [](HostState& host, std::string_view rest) { host.encoder = trimmed(rest); }},
    {"@hstats ",
     [](HostState& host, std::string_view rest) {
       const Pairs map = pairs(rest);
       host.out_fps = get<float>(map, "fps");
       host.mbps = get<float>(map, "mbps");
     }},
    {"@link ", on_link},
    {"@ended",
     [](HostState& host, std::string_view) {
       // Clears what belongs to the stream and its guests. The PIN, the link, open requests, the
       // encoder and the picture size stay.
       host.client.clear();
       host.guests.clear();
       host.target.clear();
       host.out_fps = host.mbps = 0;
       host.started.reset();
     }},
};

struct PlayLine {
  std::string_view lead;
  void (*apply)(PlayState&, std::string_view rest);
};

constexpr PlayLine PLAY_LINES[] = {
    {"@waiting", [](PlayState& play, std::string_view) { play.waiting = true; }},
    {"@connected ",
     [](PlayState& play, std::string_view rest) {
       const Pairs map = pairs(rest);
       // Connecting also ends the waiting state, and the start time is set anew on every such
       // line, unlike the host's.
       play.connected = true;
       play.waiting = false;
       play.w = get<std::uint32_t>(map, "w");
       play.h = get<std::uint32_t>(map, "h");
       play.fps = get<std::uint32_t>(map, "fps");
       play.started = os::MonotonicClock::now();
     }},
    {"@stats ",
     [](PlayState& play, std::string_view rest) {
       const Pairs map = pairs(rest);
       play.now_fps = get<float>(map, "fps");
       play.mbps = get<float>(map, "mbps");
       play.latency = get<float>(map, "latency");
       play.decode = get<float>(map, "decode");
       play.net = get<float>(map, "net");
       play.lost = get<std::uint32_t>(map, "lost");
     }},
    {"@needpin", [](PlayState& play, std::string_view) { play.need_pin = true; }},
};

// Shared by both tables; the first entry whose lead fits handles the line, so a lead that begins
// another one would have to come after it.
template <class Slot, class Line, std::size_t N>
void apply(Slot& slot, std::string_view line, std::size_t shortest, const Line (&table)[N]) {
  if (line.size() < shortest) return;
  for (const Line& kind : table) {
    if (line.starts_with(kind.lead)) return kind.apply(slot, line.substr(kind.lead.size()));
  }
}

// A number too large for T gives 0 instead of being cut down: 300 read as an 8-bit value is 0, not
// 44.
template <class T>
T get_unsigned(const Pairs& map, std::string_view key) {
  const auto found = map.find(key);
  if (found == map.end()) return 0;
  const auto value = text::parse_u32(found->second);
  return value && *value <= std::numeric_limits<T>::max() ? static_cast<T>(*value) : 0;
}

}  // namespace

void on_host_line(HostState& host, std::string_view line) { apply(host, line, SHORTEST_HOST_LINE, HOST_LINES); }
void on_play_line(PlayState& play, std::string_view line) { apply(play, line, SHORTEST_PLAY_LINE, PLAY_LINES); }

// Pieces without "=" are skipped, the first "=" splits, and a repeated key keeps its last value:
// "a=1 b c=2=3 a=4" gives a as "4" and c as "2=3". The keys point into `text`, which must outlive
// the map.
Pairs pairs(std::string_view text) {
  Pairs map;
  for (const std::string_view piece : text::words(text)) {
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos) map[piece.substr(0, equals)] = piece.substr(equals + 1);
  }
  return map;
}

// The name runs to the end of the line and may hold blanks and "=", so it has to come last: in
// "name=Al kb=1" the whole "Al kb=1" is the name. Keys before it must not end in "name", because
// the search does not look for the start of a word.
std::pair<Pairs, std::string_view> with_name(std::string_view text) {
  const std::size_t at = text.find(NAME_KEY);
  if (at == std::string_view::npos) return {pairs(text), {}};
  return {pairs(text.substr(0, at)), text::trim(text.substr(at + NAME_KEY.size()))};
}

template <>
std::string get<std::string>(const Pairs& map, std::string_view key) {
  const auto found = map.find(key);
  return found == map.end() ? std::string() : std::string(found->second);
}

template <>
std::uint8_t get<std::uint8_t>(const Pairs& map, std::string_view key) {
  return get_unsigned<std::uint8_t>(map, key);
}

template <>
std::uint32_t get<std::uint32_t>(const Pairs& map, std::string_view key) {
  return get_unsigned<std::uint32_t>(map, key);
}

template <>
float get<float>(const Pairs& map, std::string_view key) {
  const auto found = map.find(key);
  if (found == map.end()) return 0;
  std::string_view value = found->second;
  // from_chars takes no "+", the children's numbers may.
  if (value.starts_with('+') && value.size() > 1 && value[1] != '+' && value[1] != '-') value.remove_prefix(1);
  float number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole value has to be a number: "+1.5" gives 1.5, while "12x" and an empty value give 0.
  return error == std::errc() && end == value.data() + value.size() ? number : 0.0f;
}

}  // namespace zepa::ui
