// A pushed "incoming" event as the cloud reader hands it over: an event that passes the rules
// makes a "cloud" line of exactly six words on one line, so no member can add a host command,
// and only an own connection carries a game.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/cloud.hpp"
#include "games/games.hpp"
#include "ui/child/command.hpp"
#include "ui/cloud/incoming.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto event = zepa::cloud::parse_frame(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!event) return 0;
  const auto in = zepa::ui::read_incoming(*event);
  if (!in) return 0;
  const std::string line = zepa::ui::host_line::cloud(in->room, in->secret, in->own, in->relay, in->from);
  if (line.find_first_of("\r\n\t") != std::string::npos) std::abort();
  std::istringstream words(line);
  std::vector<std::string> split;
  for (std::string word; words >> word;) split.push_back(word);
  if (split.size() != 6 || split[1].size() != 32 || split[2].size() != 64) std::abort();
  if (!in->game.empty() && (!in->own || !zepa::games::valid_id(in->game))) std::abort();
  return 0;
}
