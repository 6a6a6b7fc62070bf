/*
 * Decides where directional keys take the focus, what Enter means in a text field, and when a
 * settings field is saved. move_focus works on the hits in App and changes only focus, keyboard
 * mode and scrolling. enter_rule only returns a choice for its caller to carry out, and
 * commit_field borrows the record itself, then posts the new value. The table of field rules,
 * indexed by field id, links a field to its setting.
 */
#include "ui/native/focus.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "core/text.hpp"
#include "ui/native/native.hpp"
#include "ui/native/perform.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {
namespace {

// The user name or e-mail field takes a whole address: at 20 "someone.long@example.com" would
// stop at "someone.long@example".
constexpr std::array<FieldRule, FIELD_COUNT> FIELDS = {{
    {120, false, ""},
    {20, false, ""},
    {120, false, ""},
    {120, true, ""},
    {120, false, ""},
    {120, false, "name"},
    {120, false, "relay_server"},
    {120, false, "cloud_server"},
    {120, false, "mic_device"},
    {1, false, "key_quit"},
    {1, false, "key_full"},
    {1, false, "key_mouse"},
    {7, false, ""},
    {120, false, ""},
    {7, false, ""},
}};

Point centre(R r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

const Json& cloud_member(const Json& data, std::string_view key) { return member(member(data, "cloud"), key); }

// Changes only a to z, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

const FieldRule& field_rule(Field id) { return FIELDS.at(id); }

// The range test must precede the index, which is unchecked here; field_rule uses at and throws
// instead.
bool is_settings_field(Field id) { return id < FIELD_COUNT && !FIELDS[id].setting.empty(); }

void move_focus(App& app, int dx, int dy) {
  app.keyboard = true;
  if (app.hits.empty()) return;
  // The list may have become shorter since the focus was set, so an index past its end starts
  // again at hit 0.
  if (!app.focus || *app.focus >= app.hits.size()) {
    app.focus = 0;
    return;
  }
  const Point c = centre(app.hits[*app.focus].r);
  std::optional<std::size_t> best;
  float best_score = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < app.hits.size(); ++i) {
    if (i == *app.focus) continue;
    const Point p = centre(app.hits[i].r);
    const float ahead = dx != 0 ? (p.x - c.x) * static_cast<float>(dx) : (p.y - c.y) * static_cast<float>(dy);
    // Drops hits behind the focus and those nearly level with it, which lie 4 or less ahead.
    if (ahead <= 4) continue;
    // Sideways moves punish a change of row: moving right, a hit 200 ahead in the same row scores
    // 200 and beats one 100 ahead but 40 lower, at 220. Vertical moves tolerate sideways drift, at
    // 0.4.
    const float score = dx != 0 ? ahead + 3 * std::fabs(p.y - c.y) : ahead + 0.4f * std::fabs(p.x - c.x);
    if (score < best_score) {
      best_score = score;
      best = i;
    }
  }
  if (best) {
    app.focus = best;
  } else if (dy != 0) {
    // Nothing further that way: the rest of a tall view lies past the window's edge.
    (void)scroll_by(app, static_cast<float>(dy) * SCROLL_STEP);
  }
}

EnterRule enter_rule(Field id, const Json& data, bool register_account) {
  const bool mail_awaited = !cloud_member(data, "mail").is_null();
  switch (id) {
    case field::JOIN: return Act{act::JoinTyped{}};
    case field::FRIEND: return Act{act::AddFriend{}};
    // The order matters: an awaited mail code wins over a sign-in waiting for its second step,
    // which wins over a pending setup.
    case field::CODE: {
      if (mail_awaited) return Act{act::MailCode{}};
      const Json& status = cloud_member(data, "status");
      if (status.is_string() && status.get<std::string>() == "awaiting") return Act{act::TwoStep{"login"}};
      if (!cloud_member(data, "totp_setup").is_null()) return Act{act::TwoStep{"confirm"}};
      return Act{act::TwoStep{"off"}};
    }
    case field::USER:
    case field::PASSWORD:
    case field::RECOVERY:
    case field::EMAIL: {
      if (mail_awaited) return Act{act::MailCode{}};
      const Json& status = cloud_member(data, "status");
      if (status.is_string() && status.get<std::string>() == "on") return Act{act::ChangeEmail{}};
      return Act{act::SignIn{register_account}};
    }
    default: return SaveField{};
  }
}

// False only when the record could not be borrowed; a field without a setting, one not present or
// one left unchanged counts as done.
bool commit_field(Field id) {
  if (!is_settings_field(id)) return true;
  const std::string key(FIELDS[id].setting);
  StatePtr state;
  std::string typed, stored;
  {
    // The borrow ends with this block. What the post needs is copied out, so the record is not
    // held during the request.
    Borrow app = borrow();
    if (!app) return false;
    if (!app->fields.contains(id)) return true;
    const std::string text = app->field_text(id);
    // Among settings fields only the three key fields reach KEY_QUIT or beyond, as later rows have
    // no setting. They are not trimmed, so a typed space survives.
    typed = id >= field::KEY_QUIT ? ascii_upper(text) : std::string(text::trim(text));
    stored = s(member(app->data, "settings"), key);
    state = app->state;
  }
  if (typed == stored) return true;
  (void)post(state, "/api/settings", key + "=" + enc(typed));
  after_setting(state, key);
  refresh_soon();
  return true;
}

}  // namespace zepa::ui::native
