// The user's own list custom_games.txt: "name|path" lines, read here, written by add_custom.
#include <array>

#include "core/text.hpp"
#include "crypto/crypto.hpp"
#include "games/sources.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"

namespace zepa::games {
namespace {

constexpr std::string_view LIST_FILE = "custom_games.txt";
// Six bytes print as 12 hex digits. Another value would change the id of each custom game.
constexpr std::size_t ID_BYTES = 6;

// A missing list is an empty one.
Result<std::string> read_list() {
  auto list = os::read_file(proto::config_file(LIST_FILE));
  // Other errors are passed on, so that add_custom can tell an absent list from an unreadable one.
  if (!list && os::not_found(list.error())) return std::string();
  return list;
}

bool has_program_extension(std::string_view path) {
  const std::string_view name = os::file_name(path);
  const std::size_t dot = name.rfind('.');
  // A dot in first place does not count: "Game.EXE" passes, ".exe" does not.
  return dot != std::string_view::npos && dot > 0 && text::ascii_lower(name.substr(dot + 1)) == "exe";
}

// The list's separators cannot appear inside a field.
std::string field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '|' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final line
// feed adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Only a carriage return before a line feed is dropped; one at the very end of the text stays.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without a line feed `end` is already the size, and removing one more character would be
    // undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::string custom_id(std::string_view path) {
  // Only the path enters the id, so renaming an entry keeps it, and so does other letter case in
  // the path.
  const std::string key = text::lower(text::trim(path));
  const auto digest = crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  return "exe:" + text::to_hex(std::span(digest).first(ID_BYTES));
}

std::vector<Game> custom_games_from(std::string_view list) {
  std::vector<Game> games;
  for (std::string_view line : lines_of(list)) {
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) continue;
    const std::string_view name = text::trim(line.substr(0, bar)), path = text::trim(line.substr(bar + 1));
    // The entry is only skipped here and stays in the file, so the game returns once its program
    // exists again.
    if (name.empty() || os::file_kind(path) != os::FileKind::File) continue;
    games.push_back(Game{custom_id(path), std::string(name), std::string(os::parent_folder(path)),
                         Launch::Exe{std::string(path)}, std::nullopt, "exe"});
  }
  return games;
}

std::vector<Game> custom_games() {
  const auto list = read_list();
  // The converted text lives only until this call ends, which is enough because each Game holds
  // its own copies. An unreadable list shows as no games.
  return list ? custom_games_from(text::utf8_lenient(*list)) : std::vector<Game>();
}

Result<std::string> add_custom(std::string_view typed, std::string_view name_words) {
  // A relative path would name another program once the current folder changes.
  const std::string path = os::absolute_path(typed);
  if (os::file_kind(path) != os::FileKind::File || !has_program_extension(path)) {
    return fail(std::string(typed) + " is not a program");
  }
  std::string name(text::trim(name_words));
  if (name.empty()) {
    const std::string_view file = os::file_name(path);
    // "Doom.exe" becomes "Doom". The extension check above guarantees that there is a dot to find.
    name = file.substr(0, file.rfind('.'));
  }
  const std::string lowered = text::ascii_lower(path);
  std::string out;
  // A list that exists but cannot be read is not replaced: its entries would be lost.
  const auto list = read_list();
  if (!list) return fail(list.error());
  for (std::string_view line : lines_of(*list)) {
    if (text::trim(line).empty()) continue;
    const std::size_t bar = line.find('|');
    // Drops the older entry of the same program, so adding it again renames it and moves it to the
    // end. Lines without a bar are kept as they are.
    if (bar != std::string_view::npos && text::ascii_lower(text::trim(line.substr(bar + 1))) == lowered) continue;
    out.append(line).push_back('\n');
  }
  out += field(name) + "|" + field(path) + "\n";
  if (Status written = os::write_file_atomic(proto::config_file(LIST_FILE), out); !written) return fail(written.error());
  return name;
}

}  // namespace zepa::games
