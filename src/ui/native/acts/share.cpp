/*
 * Handles sharing, invites, guests, joining, the network scan and offers. Each step reads what it
 * needs from the state document in the context and posts to a local route. Starting or stopping
 * sharing, making an invite and scanning are handed to background, with the values they need
 * captured by copy. Choosing a window is the longest path: fetch the list, show a popup, post the
 * chosen handle.
 */
#include <optional>
#include <string>
#include <vector>

#include "clip/clip.hpp"
#include "core/text.hpp"
#include "install/layout.hpp"
#include "ui/native/acts/acts.hpp"
#include "ui/native/acts/work.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {
namespace {

// Counted in code points, not bytes, so titles in any script are cut at the same length.
constexpr std::size_t TITLE_CHARACTERS = 50;
constexpr std::string_view LABEL_SEPARATOR = "   \u00B7   ";
constexpr std::string_view INVITE_PREFIX = "ZEPA-";

// The first `count` code points of valid UTF-8.
std::string_view first_code_points(std::string_view text, std::size_t count) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (count-- == 0) return text.substr(0, at);
  }
  return text;
}

void play(const StatePtr& state, const std::string& address) {
  post(state, "/api/play", form({encoded("addr", address)}));
}

Then toggle_sharing(const ActContext& c) {
  const Json& running = member(member(c.data, "host"), "running");
  // A missing or non-boolean value counts as not running, so the Act then starts sharing.
  const bool on = running.is_boolean() && running.get<bool>();
  background(c.state, [on](const StatePtr& state) { post(state, on ? "/api/host/stop" : "/api/host/start", ""); });
  return Then::Refresh;
}

Then pick_window(const ActContext& c) {
  Json list = parse_lenient(ROUTE_CALL(c.state, "GET", "/api/windows", ""));
  // A reply that is not a list becomes an empty one, and the popup still offers the "whole" entry.
  if (!list.is_array()) list = Json::array();
  // This entry takes index 0, so window i has label i + 1: list[2] is label 3, and choosing 3
  // leads back to list[2].
  std::vector<std::string> labels{t_now("whole")};
  const std::string current = text::lower(s(member(c.data, "settings"), "share_exe"));
  std::optional<std::size_t> marked;
  // No stored program means the whole screen is shared, and no window gets marked later.
  if (current.empty()) marked = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& w = list[i];
    labels.push_back(std::string(first_code_points(s(w, "title"), TITLE_CHARACTERS)) + std::string(LABEL_SEPARATOR) +
                     s(w, "exe"));
    // Compared in lower case by program name, so with several windows of one program the first is
    // marked.
    if (!marked && text::lower(s(w, "exe")) == current) marked = i + 1;
  }
  const auto chosen = popup(labels, marked);
  if (!chosen) return Then::Refresh;
  const std::string hwnd = *chosen == 0 ? "0" : s(list[*chosen - 1], "hwnd");
  post(c.state, "/api/share", form({encoded("hwnd", hwnd)}));
  return Then::Refresh;
}

// Serves both making and renewing an invite; the request is the same.
Then new_invite(const ActContext& c) {
  background(c.state, [](const StatePtr& state) { post(state, "/api/link", form({verbatim("action", "new")})); });
  return Then::Refresh;
}

Then copy_code(const ActContext& c) {
  // A recovery code takes precedence over the invite link while the document holds one. With
  // neither, the clipboard and the notice stay as they are.
  std::string text = s(member(c.data, "cloud"), "recovery");
  if (text.empty()) text = s(member(c.data, "host"), "link");
  if (!text.empty()) {
    clip::set(text);
    note(t_now("copied"), Kind::Info);
  }
  return Then::Refresh;
}

Then copy_web_link(const ActContext& c) {
  const std::string link = s(member(c.data, "host"), "link");
  // A tunnel address is already a web address of its own.
  if (link.starts_with(INVITE_PREFIX)) {
    // The code follows a '#', and browsers do not send that part when they request the page.
    clip::set(std::string(install::WEB_SITE) + "/play#" + link);
    note(t_now("copiedWeb"), Kind::Info);
  }
  return Then::Refresh;
}

Then scan(const ActContext& c) {
  // Set before the work is handed over, so the scan shows as running from the next refresh.
  if (Borrow app = borrow()) app->scanning = true;
  background(c.state, [](const StatePtr& state) {
    post(state, "/api/discover", "");
    // Stored whatever the outcome of the post, so a failed scan also ends.
    SCAN_DONE.store(true);
  });
  return Then::Refresh;
}

Then answer_offer(const act::AnswerOffer& a, const ActContext& c) {
  // Copied before the dismissal, which may remove the offer; both answers dismiss it, and only
  // joining goes on to play.
  const std::string code = s(c.data, "offer");
  post(c.state, "/api/offer_dismiss", "");
  if (a.join) play(c.state, code);
  return Then::Refresh;
}

}  // namespace

std::optional<Then> share_steps(const Act& act, const ActContext& c) {
  return std::visit(
      [&](const auto& a) -> std::optional<Then> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::ToggleSharing>) return toggle_sharing(c);
        if constexpr (std::is_same_v<T, act::PickWindow>) return pick_window(c);
        if constexpr (std::is_same_v<T, act::MakeInvite> || std::is_same_v<T, act::RenewInvite>) return new_invite(c);
        if constexpr (std::is_same_v<T, act::StopInvite>) {
          post(c.state, "/api/link", form({verbatim("action", "off")}));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::CopyCode>) return copy_code(c);
        if constexpr (std::is_same_v<T, act::CopyWebLink>) return copy_web_link(c);
        if constexpr (std::is_same_v<T, act::GuestAction>) {
          post(c.state, "/api/guest", form({verbatim("action", a.action), encoded("token", a.token)}));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::GuestPermission>) {
          // The token is encoded as data, while the kind is a fixed word. to_string widens the
          // 8-bit value to an int, so 1 is sent as the digit "1" and not as a raw byte.
          post(c.state, "/api/guest",
               form({verbatim("action", "perm"), encoded("token", a.token), verbatim("kind", a.kind),
                     verbatim("on", std::to_string(a.on))}));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::JoinTyped>) {
          // Only trimmed, not lowered, so the address or code keeps its case; an empty field does
          // nothing.
          const std::string address(text::trim(field_text(field::JOIN)));
          if (!address.empty()) play(c.state, address);
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::JoinAddress>) {
          play(c.state, a.address);
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::StopPlaying>) {
          post(c.state, "/api/play/stop", "");
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::ScanNetwork>) return scan(c);
        if constexpr (std::is_same_v<T, act::AnswerOffer>) return answer_offer(a, c);
        return std::nullopt;
      },
      act);
}

}  // namespace zepa::ui::native
