/*
 * Keeps two settings for each screen, the current ones and the stored ones, and moves values
 * between them as change() is asked to. The primary name is doubled in the same way, so a layout
 * can be stored step by step and then applied at once by the change with an empty device. The
 * public methods take the mutex and look screens up through find(), which passes over hidden ones.
 * The parsers at the end turn text into the modes and desktop places that such a configuration is
 * built from.
 */
#include "display/memory.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.hpp"

namespace zepa::display {
namespace {

// The settings with only `fields` taken from `from`.
Settings overlay(Settings onto, const Settings& from, std::uint32_t fields) {
  // Fields outside the mask keep the value of `onto`, which is a copy, so the caller's settings
  // stay as they were.
  if (fields & DM_POSITION) onto.x = from.x, onto.y = from.y;
  if (fields & DM_PELSWIDTH) onto.mode.width = from.mode.width;
  if (fields & DM_PELSHEIGHT) onto.mode.height = from.mode.height;
  if (fields & DM_DISPLAYFREQUENCY) onto.mode.hz = from.mode.hz;
  if (fields & DM_BITSPERPEL) onto.mode.bits = from.mode.bits;
  return onto;
}

bool offers(const std::vector<Mode>& modes, const Mode& wanted) {
  return std::any_of(modes.begin(), modes.end(), [&](const Mode& m) {
    return m.width == wanted.width && m.height == wanted.height && m.hz == wanted.hz && m.bits == wanted.bits;
  });
}

// The sign is cut off before the unsigned parse and put back after it: "-1920" is read as 1920 and
// returned as -1920. The limit of a million keeps the casts and the negation within range.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const auto n = text::parse_u32(text);
  if (!n || *n > 1'000'000) return std::nullopt;
  return negative ? -static_cast<std::int32_t>(*n) : static_cast<std::int32_t>(*n);
}

}  // namespace

MemoryConfig::MemoryConfig(std::vector<Screen> screens, Log log) : log_(std::move(log)) {
  for (Screen& screen : screens) {
    // The first screen at (0, 0) becomes the primary. When no screen is there the name stays
    // empty, and primary() has to search.
    if (screen.current.x == 0 && screen.current.y == 0 && primary_.empty()) primary_ = screen.adapter.name;
    // Copied before the screen is moved from on the next line. At the start, stored and current
    // settings are equal.
    const Settings stored = screen.current;
    entries_.push_back({std::move(screen), stored});
  }
  stored_primary_ = primary_;
}

// The caller must hold mutex_ and keep holding it while it uses the pointer, since adding or
// removing entries invalidates it.
MemoryConfig::Entry* MemoryConfig::find(const std::string& name) {
  for (Entry& entry : entries_)
    if (entry.screen.hidden_for == 0 && entry.screen.adapter.name == name) return &entry;
  return nullptr;
}

std::vector<Adapter> MemoryConfig::adapters() {
  std::lock_guard lock(mutex_);
  std::vector<Adapter> list;
  for (Entry& entry : entries_) {
    // Counts down before the test: with hidden_for at 2, the first call leaves 1 and does not list
    // the adapter, the second reaches 0 and does. A negative count is not touched, so it never
    // gets to 0.
    if (entry.screen.hidden_for > 0) --entry.screen.hidden_for;
    if (entry.screen.hidden_for == 0) list.push_back(entry.screen.adapter);
  }
  return list;
}

std::optional<Settings> MemoryConfig::current(const std::string& device) {
  std::lock_guard lock(mutex_);
  const Entry* entry = find(device);
  if (!entry || !entry->screen.readable) return std::nullopt;
  return entry->screen.current;
}

std::vector<Mode> MemoryConfig::modes(const std::string& device) {
  std::lock_guard lock(mutex_);
  const Entry* entry = find(device);
  return entry ? entry->screen.modes : std::vector<Mode>{};
}

long MemoryConfig::change(const std::string& device, const std::optional<Settings>& settings, std::uint32_t fields,
                          std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  // Logged ahead of the checks, so refused changes appear too. A change without settings is
  // printed with the default zeros.
  if (log_) {
    const Settings s = settings.value_or(Settings{});
    log_(fmt::format("change {} {}x{}@{} at {},{} fields={:#x} flags={:#x}", device.empty() ? "-" : device,
                     s.mode.width, s.mode.height, s.mode.hz, s.x, s.y, fields, flags));
  }
  // Applies what is stored to every screen, hidden ones included, together with the stored
  // primary. A refusal returns before anything has changed.
  if (device.empty()) {
    if (refusals_.apply != 0) return refusals_.apply;
    for (Entry& entry : entries_) entry.screen.current = entry.stored;
    primary_ = stored_primary_;
    return 0;
  }
  Entry* entry = find(device);
  if (!entry) return DISP_CHANGE_BADPARAM;
  // Returns one screen to its stored settings; the primary stays as it is.
  if (!settings) {
    entry->screen.current = entry->stored;
    return 0;
  }
  if ((flags & CDS_SET_PRIMARY) && refusals_.primary != 0) return refusals_.primary;
  if ((flags & CDS_FULLSCREEN) && refusals_.temporary != 0) return refusals_.temporary;
  const bool stores = (flags & CDS_UPDATEREGISTRY) != 0;
  // A storing change builds on the stored settings, a temporary one on the current ones. With
  // 1920x1080@60 stored and 1280x720@60 current, a change of the rate alone to 144 gives
  // 1920x1080@144 when storing and 1280x720@144 otherwise.
  const Settings changed = overlay(stores ? entry->stored : entry->screen.current, *settings, fields);
  // The merged mode is checked, depth included, but only when size or rate is among the fields. A
  // change of position alone passes even if the screen's mode is not in its list.
  if ((fields & (DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY)) && !offers(entry->screen.modes, changed.mode))
    return DISP_CHANGE_BADMODE;
  if (!stores) {
    entry->screen.current = changed;
    return 0;
  }
  entry->stored = changed;
  if (flags & CDS_SET_PRIMARY) stored_primary_ = device;
  // With CDS_NORESET the screen and the primary stay as they are until the stored settings are
  // applied.
  if (!(flags & CDS_NORESET)) {
    entry->screen.current = changed;
    primary_ = stored_primary_;
  }
  return 0;
}

std::optional<std::int64_t> MemoryConfig::monitor(const std::string& device) {
  std::lock_guard lock(mutex_);
  // The handle is made from the entry's index, so the first entry gives 0x10001 and the third
  // 0x10003; none is zero.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.screen.hidden_for == 0 && !entry.lost && entry.screen.adapter.name == device)
      return static_cast<std::int64_t>(0x10001 + i);
  }
  return std::nullopt;
}

std::optional<std::string> MemoryConfig::primary() {
  std::lock_guard lock(mutex_);
  // The remembered primary may be hidden or unplugged by now; then the first visible screen at the
  // origin stands in for it.
  if (find(primary_)) return primary_;
  for (const Entry& entry : entries_)
    if (entry.screen.hidden_for == 0 && entry.screen.current.x == 0 && entry.screen.current.y == 0)
      return entry.screen.adapter.name;
  return std::nullopt;
}

void MemoryConfig::plug(Screen screen) {
  std::lock_guard lock(mutex_);
  // The right edge is the largest x plus width, and at least 0. Screens 1920 wide at 0 and 1280
  // wide at 1920 put the new one at 3200. Hidden screens count as well.
  std::int32_t right = 0;
  for (const Entry& entry : entries_)
    right = std::max<std::int32_t>(right, entry.screen.current.x + static_cast<std::int32_t>(entry.screen.current.mode.width));
  // A screen without a mode list keeps the mode it came with.
  if (!screen.modes.empty()) screen.current.mode = screen.modes.front();
  screen.current.x = right, screen.current.y = 0;
  const Settings stored = screen.current;
  entries_.push_back({std::move(screen), stored});
}

void MemoryConfig::unplug(const std::string& name) {
  std::lock_guard lock(mutex_);
  // primary_ may still hold the removed name; primary() checks for that on each call.
  std::erase_if(entries_, [&](const Entry& entry) { return entry.screen.adapter.name == name; });
}

void MemoryConfig::refuse(const Refusals& refusals) {
  std::lock_guard lock(mutex_);
  refusals_ = refusals;
}

// The mark belongs to the entry, so a screen plugged in later under the same name starts without
// it.
void MemoryConfig::lose_monitor(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_)
    if (entry.screen.adapter.name == name) entry.lost = true;
}

std::optional<Mode> parse_mode(std::string_view text) {
  Mode mode;
  const std::size_t slash = text.find('/');
  // The depth is cut off first so that the rate is parsed alone: "1920x1080@60/24" sets 24 bits
  // and leaves "1920x1080@60". Without a slash the depth stays 32.
  if (slash != std::string_view::npos) {
    const auto bits = text::parse_u32(text.substr(slash + 1));
    if (!bits) return std::nullopt;
    mode.bits = *bits;
    text = text.substr(0, slash);
  }
  const std::size_t x = text.find('x'), at = text.find('@');
  if (x == std::string_view::npos || at == std::string_view::npos || at < x) return std::nullopt;
  const auto w = text::parse_u32(text.substr(0, x));
  const auto h = text::parse_u32(text.substr(x + 1, at - x - 1));
  const auto hz = text::parse_u32(text.substr(at + 1));
  if (!w || !h || !hz) return std::nullopt;
  mode.width = *w, mode.height = *h, mode.hz = *hz;
  return mode;
}

std::vector<Mode> parse_modes(std::string_view text) {
  std::vector<Mode> list;
  for (const std::string_view item : text::split(text, ','))
    if (const auto mode = parse_mode(text::trim(item))) list.push_back(*mode);
  return list;
}

std::vector<Settings> parse_desktop(std::string_view text) {
  std::vector<Settings> out;
  for (const std::string_view piece : text::split(text, ';')) {
    const auto item = text::trim(piece);
    const auto x = item.find('x'), at = item.find('@'), comma = item.find(',');
    // The three separators must come in this order, since the lengths below are differences of
    // their positions. "1280x1024@-1280,0" is a 1280 x 1024 screen whose left edge is at -1280;
    // the number after @ is a place here, not a rate.
    if (x != std::string_view::npos && at != std::string_view::npos && comma != std::string_view::npos && x < at &&
        at < comma) {
      const auto w = text::parse_u32(item.substr(0, x)), h = text::parse_u32(item.substr(x + 1, at - x - 1));
      const auto l = parse_i32(item.substr(at + 1, comma - at - 1)), t = parse_i32(item.substr(comma + 1));
      if (w && h && l && t && *w > 0 && *h > 0 && *w <= 16384 && *h <= 16384)
        out.push_back({Mode{*w, *h, 60, 32}, *l, *t});
    }
  }
  if (out.empty()) out.push_back({Mode{1280, 720, 60, 32}, 0, 0});
  return out;
}

}  // namespace zepa::display
