// The "games" command: the listing, "launch" and "add".
#include <fmt/format.h>

#include "core/text.hpp"
#include "games/games.hpp"
#include "os/console.hpp"

namespace zepa::games {
namespace {

// Padded with blanks to `width` characters; never cut.
std::string padded(std::string_view text, std::size_t width) {
  std::size_t characters = 0;
  // Counts each byte that is not a UTF-8 continuation byte, so a two-byte "é" adds 1 and columns
  // with accented names still line up.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string out(text);
  if (characters < width) out.append(width - characters, ' ');
  return out;
}

// A word that was not typed reads as empty, so callers need no length checks.
std::string word(std::span<const std::string> words, std::size_t index) {
  return index < words.size() ? words[index] : std::string();
}

// Returns success even when the write fails, which lets a command end with it.
Status print(std::string_view line) {
  (void)os::write_stdout(fmt::format("{}\n", line));
  return ok();
}

}  // namespace

// Any first word other than "launch" and "add", or none at all, leads to the listing.
Status command(std::span<const std::string> rest) {
  const std::string first = word(rest, 0);
  if (first == "launch") {
    const std::string id = word(rest, 1);
    const auto game = find(id);
    if (!game) return fail("no game " + id + " on this PC");
    if (Status started = game->launch(); !started) return started;
    return print("started " + game->name);
  }
  if (first == "add") {
    std::string name;
    // The name may arrive as several words and is joined again with single blanks: "add", PATH,
    // "My", "Game" gives "My Game". With no words it stays empty and add_custom picks the name.
    for (std::size_t i = 2; i < rest.size(); ++i) name += (i > 2 ? " " : "") + rest[i];
    const auto added = add_custom(word(rest, 1), name);
    if (!added) return fail(added.error());
    return print("added " + *added);
  }
  for (const Game& game : scan()) {
    (void)print(fmt::format("{} {} {}  [{}]", padded(game.id, 24), padded(game.src, 6), game.name, game.dir));
  }
  return ok();
}

}  // namespace zepa::games
