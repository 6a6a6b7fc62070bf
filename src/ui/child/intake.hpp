// The children's status lines as fields of ui::HostState and ui::PlayState. Pure: the caller
// holds the ui::State mutex; nothing here blocks or takes a lock. Lines of other kinds, and
// any other text, change nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "ui/state.hpp"

namespace zepa::ui {

void on_host_line(HostState& host, std::string_view line);
void on_play_line(PlayState& play, std::string_view line);

// Pieces "key=value" between runs of Unicode white space, both sides slices of the text; a
// piece without "=" is skipped and a later key replaces an earlier one.
using Pairs = std::map<std::string_view, std::string_view>;
Pairs pairs(std::string_view text);
// The pairs before the first "name=" and the trimmed rest after it, which may hold blanks;
// without "name=", the pairs of the whole text and an empty name.
std::pair<Pairs, std::string_view> with_name(std::string_view text);

// The key's value as T (std::string, float, std::uint8_t or std::uint32_t), or T's zero when
// the key is missing or the value does not read as T. Numbers are decimal with an optional "+".
template <class T>
T get(const Pairs& map, std::string_view key);
template <>
std::string get<std::string>(const Pairs& map, std::string_view key);
template <>
float get<float>(const Pairs& map, std::string_view key);
template <>
std::uint8_t get<std::uint8_t>(const Pairs& map, std::string_view key);
template <>
std::uint32_t get<std::uint32_t>(const Pairs& map, std::string_view key);

}  // namespace zepa::ui
